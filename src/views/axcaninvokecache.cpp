#include "views/axcaninvokecache.h"

const bool* CKXAxCanInvokeCache::Find(std::u16string_view method, uint64_t serverChanges) const {
    if (serverChanges != m_serverChanges) return nullptr;
    return m_answers.Find(method);
}

void CKXAxCanInvokeCache::Keep(std::u16string_view method, bool answer, uint64_t serverChanges) {
    // Answers from before the component's last change are stale beside this one.
    if (serverChanges != m_serverChanges) {
        m_answers.Reset();
        m_serverChanges = serverChanges;
    }
    m_answers.Set(method, answer);
}

void CKXAxCanInvokeCache::Drop() { m_answers.Reset(); }
