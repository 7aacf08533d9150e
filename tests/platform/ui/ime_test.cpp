// The input-method model: the thread's context that windows share unless detached, its open status and
// modes, a composition a user types, and the keyboard layouts that load only when installed.
#include "platform/ui/ime.h"

#include "platform/base/text.h"
#include "platform/ui/messages.h"
#include "uitest.h"

namespace {

using namespace platform;

// The installed layouts and the input-method state outlive a single test, so the constructor
// installs the second layout and the destructor puts back the one-layout list and resets the
// contexts.
class ImeTest : public uitest::UiTest {
protected:
    ImeTest() { SetInstalledKeyboardLayouts({u"00000409", u"00000411"}); }
    ~ImeTest() override {
        SetInstalledKeyboardLayouts({u"00000409"});
        ResetInputMethods();
    }

    std::u16string Composition(HIMC context) {
        // Sizes are in bytes: 8 code units make the 16 passed below, and "kana" comes back as 8
        // bytes, so 4 units. A negative count is an error and gives an empty text.
        std::u16string text(8, u'\0');
        const int32_t bytes = ImmGetCompositionString(context, GCS_COMPSTR, text.data(), 16);
        text.resize(bytes < 0 ? 0 : static_cast<size_t>(bytes) / 2);
        return text;
    }
};

TEST_F(ImeTest, WindowsShareTheThreadsContextUntilDetached) {
    const HWND first = recorder_.Create(WS_VISIBLE);
    const HWND second = recorder_.Create(WS_VISIBLE);
    const HIMC context = ImmGetContext(first);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(ImmGetContext(second), context);

    // A composition needs an open IME.
    EXPECT_FALSE(StartImeComposition(first, u"kana"));
    ASSERT_TRUE(ImmSetOpenStatus(context, true));
    ASSERT_TRUE(ImmSetConversionStatus(context, IME_CMODE_NATIVE, IME_SMODE_AUTOMATIC));
    ASSERT_TRUE(StartImeComposition(first, u"kana"));
    // A null buffer of length 0 asks only for the size, 4 code units of 2 bytes.
    EXPECT_EQ(ImmGetCompositionString(context, GCS_COMPSTR, nullptr, 0), 8);
    // Started through the first window and read through the second, as the composition lives in
    // the context they share.
    EXPECT_EQ(Composition(ImmGetContext(second)), u"kana");
    EXPECT_TRUE(ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_CANCEL, 0));
    EXPECT_EQ(Composition(context), u"");

    // Detached, a window has no context and takes no composition; the others keep theirs.
    EXPECT_EQ(ImmAssociateContext(second, nullptr), context);
    EXPECT_EQ(ImmGetContext(second), nullptr);
    EXPECT_FALSE(StartImeComposition(second, u"kana"));
    EXPECT_FALSE(ImmGetOpenStatus(nullptr));
    DWORD conversion = 0;
    DWORD sentence = 0;
    ASSERT_TRUE(ImmGetConversionStatus(ImmGetContext(first), &conversion, &sentence));
    EXPECT_EQ(conversion, IME_CMODE_NATIVE);
    EXPECT_EQ(sentence, IME_SMODE_AUTOMATIC);
    // The call returns the context that was replaced, here none, since the window was detached
    // above.
    EXPECT_EQ(ImmAssociateContext(second, context), nullptr);
    EXPECT_EQ(ImmGetContext(second), context);
}

TEST_F(ImeTest, ACompletedCompositionIsTypedIntoTheFocusWindow) {
    const HWND window = recorder_.Create(WS_VISIBLE);
    // The completed text goes to the window with the focus, so this must come before the
    // composition is completed.
    SetFocus(window);
    const HIMC context = ImmGetContext(window);
    ImmSetOpenStatus(context, true);
    ASSERT_TRUE(StartImeComposition(window, u"ab"));
    EXPECT_TRUE(ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_COMPLETE, 0));
    // Nothing pumps in between, so the characters must have reached the window by the time
    // ImmNotifyIME returns, one message for each.
    const auto chars = recorder_.Log({WM_IME_CHAR});
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_EQ(chars[0].wParam, WPARAM{u'a'});
    EXPECT_EQ(Composition(context), u"");
    // Closing the IME drops what was being composed.
    ASSERT_TRUE(StartImeComposition(window, u"c"));
    ImmSetOpenStatus(context, false);
    EXPECT_EQ(Composition(context), u"");
}

TEST_F(ImeTest, OnlyInstalledLayoutsLoad) {
    const HKL english = GetKeyboardLayout(0);
    struct Case {
        std::u16string_view name;
        bool loads;
    };
    // The fixture installed 00000411 but not 00000412. The other names are malformed: too short,
    // holding a character that is no hex digit, or empty.
    const Case cases[] = {
        {u"00000411", true}, {u"00000412", false}, {u"411", false}, {u":0000411", false}, {u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.name));
        EXPECT_EQ(LoadKeyboardLayout(c.name, 0) != nullptr, c.loads);
        EXPECT_EQ(GetKeyboardLayout(0), english);  // loaded, not activated
    }
    const HKL japanese = LoadKeyboardLayout(u"00000411", KLF_ACTIVATE);
    EXPECT_EQ(GetKeyboardLayout(0), japanese);
    // Returns the layout that was active before, and leaves the thread on the one it started with.
    EXPECT_EQ(ActivateKeyboardLayout(english, 0), japanese);
    EXPECT_EQ(GetKeyboardLayout(0), english);
}

}  // namespace
