// The web engine's answers to an applet's CanInvokeMethod questions, kept so that drawing the applet's
// buttons again asks the server once per method instead of once per button and pass. An answer is the
// server's, so it is kept only while the server cannot have changed it: it goes with the next reply that
// carries notifications or object info for the applet's business component (the component counts them,
// CKXAxBusComp::GetServerChangeCount), and with object info for the applet itself (Drop).
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/axpropmap.h"

class CKXAxCanInvokeCache {
public:
    // The answer kept for the method, or null when there is none or the component has taken a notification
    // or object info since the answers were kept (`serverChanges` is its count now).
    const bool* Find(std::u16string_view method, uint64_t serverChanges) const;
    // Keeps the answer the server just gave, `serverChanges` being the component's count after its reply.
    void Keep(std::u16string_view method, bool answer, uint64_t serverChanges);
    // Forgets every answer: object info for the applet may have changed them all.
    void Drop();

    bool IsEmpty() const { return m_answers.IsEmpty(); }

private:
    CKXAxPropertyMap<bool> m_answers;
    uint64_t m_serverChanges = 0;
};
