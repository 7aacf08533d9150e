// The web engine's answers to an applet's CanInvokeMethod questions, kept so that drawing the applet's
// buttons again asks the server once per method instead of once per button and pass. An answer is the
// server's, so it is kept only while the server cannot have changed it: it goes with the next reply that
// carries notifications or object info for the applet's business component (the component counts them,
// CKXAxBusComp::GetServerChangeCount), with any request whose reply was lost, failed or cancelled, since
// the server may have done it all the same (CKXAxApp::GetLostReplyCount), and with object info for the
// applet itself (Drop).
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/axpropmap.h"

class CKXAxCanInvokeCache {
public:
    // The answer kept for the method, or null when there is none or the server may have changed it since
    // the answers were kept (`serverChanges` is the count of such events now).
    const bool* Find(std::u16string_view method, uint64_t serverChanges) const;
    // Keeps the answer the server just gave, `serverChanges` being the count after its reply.
    void Keep(std::u16string_view method, bool answer, uint64_t serverChanges);
    // Forgets every answer: object info for the applet may have changed them all.
    void Drop();

    bool IsEmpty() const { return m_answers.IsEmpty(); }

private:
    CKXAxPropertyMap<bool> m_answers;
    uint64_t m_serverChanges = 0;
};
