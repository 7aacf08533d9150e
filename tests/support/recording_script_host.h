// The page's script engine in tests: it records every text it is asked to run and every script file it
// loads, and answers from rules that the test gives, each an exact text or a regular expression over the
// whole text with an action or a fixed answer. The newest matching rule wins; a text that no rule matches
// succeeds without a value (or answers the default result, when one is set).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/page/script_host.h"
#include "platform/page/window.h"

namespace testsupport {

class RecordingScriptHost final : public platform::ScriptHost {
public:
    struct Call {
        enum class Kind { Execute, LoadScript };
        Kind kind = Kind::Execute;
        platform::ComPtr<platform::Window> window;
        std::u16string text;  // the script text, or the script file's address
        std::u16string language;
    };

    // `groups` holds the whole text first, then a pattern's groups; `result` may be null.
    using Action = std::function<HRESULT(platform::Window& window, const std::vector<std::u16string>& groups,
                                         VARIANT* result)>;

    void On(std::u16string text, Action action);
    void OnPattern(std::u16string_view pattern, Action action);
    void Answer(std::u16string text, HRESULT hr, VARIANT result = VARIANT());
    // What loading a script file whose address matches the pattern does (the default: success).
    void OnScriptFile(std::u16string_view pattern, Action action);
    void SetDefaultResult(HRESULT hr) { defaultResult_ = hr; }

    // Makes event handlers of the form "if(window.event.srcElement.readyState=='loaded') <script>" run
    // their script when the element that raised the event has loaded, as script would.
    void EvaluateReadyStateGuards();

    const std::vector<Call>& Calls() const { return calls_; }
    // The texts run, in order (without the script files).
    std::vector<std::u16string> Texts() const;
    std::vector<std::u16string> LoadedScripts() const;
    void ClearCalls() { calls_.clear(); }

    HRESULT Execute(platform::Window& window, std::u16string_view code, std::u16string_view language,
                    VARIANT* result) override;
    HRESULT LoadScript(platform::Window& window, std::u16string_view url) override;

private:
    struct Rule {
        bool script = true;  // a rule for texts, else for script files
        bool exact = true;
        std::u16string text;
        std::string pattern;  // UTF-8, for std::regex
        Action action;
    };

    HRESULT Answer(bool script, platform::Window& window, std::u16string_view text, VARIANT* result);

    std::vector<Rule> rules_;
    std::vector<Call> calls_;
    HRESULT defaultResult_ = S_OK;
};

}  // namespace testsupport
