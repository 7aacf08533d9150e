// CKXAxCancelableCall: the cancelable call of one application (a request sent through the asynchronous
// call thread while the user-interface thread takes messages, which the user may cancel once its
// time-out has shown the cancel dialog), as its states and their moves, shared with the two threads of the
// cancel administration, which time the call, show the dialog and send the cancel request.
//
// Each state has one writer. The user-interface thread moves the call (Begin, Queued, Complete, Abandon,
// Finish) and writes its stage, its reply, the registration the administration reads and the call it gave
// up on; the administration thread writes that the dialog shows for a call and that a cancel request is
// on its way. The other threads only read. One call runs at a time, and every call has a number of its
// own: a state names the call it belongs to, so nothing is reset between calls and no thread reads one
// call's state for another's.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/axprops.h"
#include "platform/kernel/event.h"
#include "platform/ui/wintypes.h"

class AxCancelRPCDialog;

class CKXAxCancelableCall {
public:
    // The call's stage, which the user-interface thread alone writes and reads.
    enum class Stage {
        Idle,         // no call, and no call's job in the asynchronous call thread's slot
        Registering,  // the call waits for the administration to take it up
        Waiting,      // its job is in the slot, and its wait takes messages until the job completes
        Completed,    // the job completed: its reply, or none, is the call's
        Abandoned,    // the wait ended without it (the page went, or the script task's time is up): the call
                      // answered as cancelled, its request is cancelled, and its completion is dropped
    };

    // The ten events, all auto-reset; the dialog's own two are named in the dialog.
    enum EventId {
        kRegister,
        kCancelClicked,
        kShowDialog,
        kDialogReady,
        kRequestProceed,
        kUnRegister,
        kAdminShutdown,
        kAdminShutdownComplete,
        kAdminUIShutdownComplete,
        kAdminUIShutdown,
        kEventCount,
    };

    // What the administration thread needs to cancel the call's request on a transport of its own.
    struct CancelJob {
        std::u16string query;
        std::u16string pageURL;
        std::u16string sessionCookie;
        std::u16string userAgent;
    };
    // What the user-interface thread hands the administration for each call.
    struct Registration {
        uint64_t call = 0;
        HWND owner = nullptr;  // of the dialog
        uint32_t thread = 0;   // the user-interface thread, whose wait hears when the dialog shows
        CancelJob job;
    };

    // The administration of a cancel time-out and the dialog that its Cancel Query button signals from.
    CKXAxCancelableCall(int64_t timeoutMs, std::shared_ptr<AxCancelRPCDialog> dialog);
    CKXAxCancelableCall(const CKXAxCancelableCall&) = delete;
    CKXAxCancelableCall& operator=(const CKXAxCancelableCall&) = delete;

    // Makes the events, the dialog's two taken from the dialog; false after reporting the first that
    // cannot be made.
    bool CreateEvents();
    platform::Event& operator[](EventId id) const { return *m_events[id]; }
    AxCancelRPCDialog& Dialog() const { return *m_dialog; }
    int64_t GetTimeoutMs() const { return m_timeoutMs; }

    // ----- The user-interface thread's -----

    Stage GetStage() const { return m_stage; }
    // The call's job is in the slot: its completion is the call's, whichever message loop takes it.
    bool OwnsJob() const { return m_stage == Stage::Waiting || m_stage == Stage::Abandoned; }
    // Idle -> Registering: the administration takes the call up (Register, then Request Proceed).
    void Begin(HWND owner, uint32_t thread, CancelJob job);
    // Registering -> Waiting: the call's job is in the slot.
    void Queued();
    // The job's completion: Waiting -> Completed, with the job's reply when it got one; Abandoned -> Idle,
    // the reply dropped.
    void Complete(bool replied, CKXAxPropertySet reply);
    // Waiting -> Abandoned: the call is over for the administration at once, which cancels its request.
    void Abandon();
    // The call answers: its reply (whether one came) moves to `reply`, and it is over for the
    // administration. Completed and Registering -> Idle; Abandoned stays until its job completes.
    bool Finish(CKXAxPropertySet& reply);
    // The dialog shows for the running call: its wait is the user's from then on.
    bool IsDialogShown() const;
    // The administration thread sends a cancel request, which may take the transport's time-out: it cannot
    // take up a call meanwhile.
    bool IsSendingCancel() const { return m_sendingCancel.load(); }

    // ----- The administration thread's -----

    Registration TakeRegistration() const;
    // Whether the user-interface thread gave the call up.
    bool IsAbandoned(uint64_t call) const { return m_abandoned.load() == call; }
    void SetDialogShown(uint64_t call) { m_dialogShown.store(call); }
    void SetSendingCancel(bool sending) { m_sendingCancel.store(sending); }

private:
    // Set before the threads start.
    const int64_t m_timeoutMs;
    const std::shared_ptr<AxCancelRPCDialog> m_dialog;
    std::array<std::shared_ptr<platform::Event>, kEventCount> m_events;

    // Written by the user-interface thread.
    Stage m_stage = Stage::Idle;
    uint64_t m_call = 0;
    bool m_replied = false;
    CKXAxPropertySet m_reply;
    mutable std::mutex m_registrationLock;
    Registration m_registration;
    std::atomic<uint64_t> m_abandoned{0};

    // Written by the administration thread.
    std::atomic<uint64_t> m_dialogShown{0};
    std::atomic<bool> m_sendingCancel{false};
};
