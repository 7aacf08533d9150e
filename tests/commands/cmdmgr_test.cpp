// The command manager's registry of threads, busy state, idle notice and operation timer.
#include "commands/cmdmgr.h"

#include "commands/commands_fixture.h"
#include "foundation/typelib/ikxtaskpane.h"
#include "platform/kernel/event.h"
#include "platform/kernel/thread.h"

using platform::ComPtr;

namespace commandstest {
namespace {

using CommandManagerTest = CommandsTest;

bool Busy(CKXCoCommandManager& manager) {
    VARIANT_BOOL busy = VARIANT_FALSE;
    EXPECT_EQ(manager.IsBusy(&busy), S_OK);
    return busy == VARIANT_TRUE;
}

bool BusyEventSet() { return platform::Event::OpenNamed(u"ZORAutoSynchroEvt")->Wait(0); }

// A page's own manager (an object of the manager's class, or an application popup's) takes the thread
// over while it lives; when it goes, by its site's removal or its release, the application's manager is
// enabled and hooked again, and each lowers only the busy requests it raised.
TEST_F(CommandManagerTest, TheNewestManagerOfAThreadTakesItOverWhileItLives) {
    Start();
    const uint32_t thread = platform::GetCurrentThreadId();
    ASSERT_EQ(CKXCoCommandManager::FindThreadCmdMgr(thread), manager.Get());
    manager->SetBusy(1);

    for (const bool bySiteRemoval : {true, false}) {
        SCOPED_TRACE(bySiteRemoval ? "site removed" : "released");
        ComPtr<CKXCoCommandManager> second;
        ASSERT_EQ(platform::CreateComObject(&second), S_OK);
        EXPECT_FALSE(manager->IsEnabled());
        EXPECT_EQ(CKXCoCommandManager::FindThreadCmdMgr(thread), nullptr);

        // In the application's popup window.
        ComPtr<FakeBrowser> popupBrowser;
        (void)platform::CreateComObject(&popupBrowser);
        ComPtr<IHTMLDocument2> document;
        ASSERT_TRUE(SUCCEEDED(platform::QueryInterfaceTo(&page.Document(u""), &document)));
        ComPtr<FakeClientSite> site;
        (void)platform::CreateComObject(&site, document.Get(), popupBrowser.Get());
        ASSERT_EQ(second->SetClientSite(site.Get()), S_OK);
        app->commandManager = manager;
        ASSERT_EQ(second->Initialize(app.Get(), VARIANT_TRUE), S_OK);
        app->commandManager.Reset();
        EXPECT_EQ(CKXCoCommandManager::FindThreadCmdMgr(thread), second.Get());
        // The first may not take the thread back while the second holds it.
        manager->Enable(0);
        manager->Enable(1);
        EXPECT_EQ(CKXCoCommandManager::FindThreadCmdMgr(thread), second.Get());
        second->SetBusy(1);
        second->SetBusy(1);
        EXPECT_EQ(CKXCoCommandManager::BusyCount(), 3);

        if (bySiteRemoval) {
            ASSERT_EQ(second->SetClientSite(nullptr), S_OK);
        }
        second.Reset();
        EXPECT_EQ(CKXCoCommandManager::FindThreadCmdMgr(thread), manager.Get());
        EXPECT_TRUE(manager->IsEnabled());
        EXPECT_EQ(CKXCoCommandManager::BusyCount(), 1) << "the first manager's request ended with the second";
    }
    // Disabled for good (its page unloads), it is not enabled again when a later manager goes.
    manager->Enable(0);
    ComPtr<CKXCoCommandManager> third;
    ASSERT_EQ(platform::CreateComObject(&third), S_OK);
    third.Reset();
    EXPECT_FALSE(manager->IsEnabled());
    EXPECT_EQ(CKXCoCommandManager::FindThreadCmdMgr(thread), nullptr);
    manager->Enable(1);
    manager->SetBusy(0);
}

TEST_F(CommandManagerTest, BusyCountsRequestsAndSignalsTheEventWhenAllHaveEnded) {
    Start();
    manager->SetBusy(1);
    EXPECT_FALSE(BusyEventSet());
    manager->SetBusy(1);
    manager->SetBusy(0);
    EXPECT_TRUE(Busy(*manager));
    EXPECT_FALSE(BusyEventSet());
    manager->SetBusy(0);
    EXPECT_FALSE(Busy(*manager));
    EXPECT_TRUE(BusyEventSet());
    EXPECT_EQ(app->log, std::vector<std::u16string>{u"SetPuloId none"});

    // No negative count, and the idle steps run all the same.
    manager->SetBusy(0);
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 0);
    EXPECT_EQ(app->log.size(), 2u);
    manager->SetBusy(1);
    EXPECT_TRUE(Busy(*manager));
    manager->SetBusy(0);
}

// Busy belongs to the request that raised it: a disabled manager raises none, but a request it raised
// while it had the thread ends while it has not; a request raised while it was disabled ends with nothing
// to lower, however the two end. Its site's removal ends what it raised.
TEST_F(CommandManagerTest, ADisabledManagerRaisesNoBusyButEndsTheRequestsItRaised) {
    Start();
    manager->SetBusy(1);
    manager->SetBusy(1);
    manager->SetBusy(1);
    manager->Enable(0);
    manager->SetBusy(1);
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 3);
    manager->SetBusy(0);
    manager->SetBusy(0);
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 2);
    manager->Enable(1);
    manager->SetBusy(0);
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 1);
    manager->SetBusy(1);
    manager->SetClientSite(nullptr);
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 0);
}

TEST_F(CommandManagerTest, HoldBusyKeepsTheClientIdleUntilResumed) {
    Start();
    manager->SetBusy(1);
    manager->SetBusy(1);
    manager->HoldBusy();
    EXPECT_FALSE(Busy(*manager));
    manager->SetBusy(1);  // counted as held
    EXPECT_FALSE(Busy(*manager));
    EXPECT_FALSE(BusyEventSet());  // its entering steps ran
    manager->ResumeBusy();
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 3);
    manager->HoldBusy();
    manager->ResumeBusy();
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 3);

    // A hold inside a hold (a message box over a message box) adds to what is held.
    manager->HoldBusy();
    manager->HoldBusy();
    EXPECT_FALSE(Busy(*manager));
    manager->ResumeBusy();
    manager->ResumeBusy();
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 3);
    for (int i = 0; i < 3; ++i)
        manager->SetBusy(0);
    EXPECT_FALSE(Busy(*manager));
}

TEST_F(CommandManagerTest, AnIdleObjectLearnsWhenBusyEnds) {
    Start();
    ComPtr<FakeIdleObject> first;
    ComPtr<FakeIdleObject> second;
    (void)platform::CreateComObject(&first);
    (void)platform::CreateComObject(&second);

    EXPECT_EQ(manager->NotifyOnIdle(first.Get()), S_OK);  // idle now: called at once
    EXPECT_EQ(first->idleCalls, 1);

    manager->SetBusy(1);
    EXPECT_EQ(manager->NotifyOnIdle(first.Get()), S_OK);
    EXPECT_EQ(manager->NotifyOnIdle(second.Get()), 4317);
    manager->SetBusy(0);
    EXPECT_EQ(first->idleCalls, 2);
    EXPECT_EQ(second->idleCalls, 0);
    EXPECT_EQ(manager->NotifyOnIdle(nullptr), E_INVALIDARG);
}

TEST_F(CommandManagerTest, TheOperationTimerMeasuresTheBusyPeriodOfAnOperation) {
    Start();
    int32_t time = -1;
    manager->NotifyTimer(0);
    clock.Advance(20);
    manager->SetBusy(1);
    clock.Advance(150);
    manager->NotifyTimer(1);  // while busy: the measurement ends with busy
    EXPECT_EQ(manager->GetLastOperationTime(&time), S_OK);
    EXPECT_EQ(time, 0);
    manager->SetBusy(0);
    manager->GetLastOperationTime(&time);
    EXPECT_EQ(time, 150);

    // An operation that never became busy measures from its start to its end.
    manager->NotifyTimer(0);
    clock.Advance(40);
    manager->NotifyTimer(1);
    manager->GetLastOperationTime(&time);
    EXPECT_EQ(time, 0);  // still running until the next busy period ends
    manager->SetBusy(1);
    clock.Advance(10);
    manager->SetBusy(0);
    manager->GetLastOperationTime(&time);
    EXPECT_EQ(time, 10);
    EXPECT_EQ(manager->GetLastOperationTime(nullptr), E_POINTER);
}

TEST_F(CommandManagerTest, AFullRegistryLeavesTheManagerEnabledWithoutAHook) {
    std::vector<uint32_t> fakeThreads;
    for (uint32_t i = 0; i < 1024; ++i) {
        if (!CKXCoCommandManager::RegisterThreadCmdMgr(0x7000000 + i, manager.Get())) break;
        fakeThreads.push_back(i);
    }
    ComPtr<CKXCoCommandManager> late;
    (void)platform::CreateComObject(&late);
    late->Enable(1);
    EXPECT_TRUE(late->IsEnabled());
    EXPECT_EQ(CKXCoCommandManager::FindThreadCmdMgr(platform::GetCurrentThreadId()), nullptr);
    while (CKXCoCommandManager::UnregisterThreadCmdMgr(manager.Get())) {
    }
}

}  // namespace
}  // namespace commandstest
