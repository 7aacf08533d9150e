/*
 * Stands in for a page's script engine: Execute and LoadScript log the call first, then let the
 * private Answer find a rule and run its action. Texts and script files share one rule list,
 * parted by the script flag, so a rule for one is not tried for the other. An action may call
 * Execute again, as the ready-state guard does, and the inner text is then logged after the outer
 * one.
 */
#include "support/recording_script_host.h"

#include <regex>

#include "platform/base/text.h"
#include "platform/com/dispatch_call.h"

namespace testsupport {

void RecordingScriptHost::On(std::u16string text, Action action) {
    rules_.push_back(Rule{true, true, std::move(text), {}, std::move(action)});
}

void RecordingScriptHost::OnPattern(std::u16string_view pattern, Action action) {
    // Kept as UTF-8 and matched byte by byte, so a dot in the pattern takes one byte and a letter
    // beyond ASCII needs two or more.
    rules_.push_back(Rule{true, false, {}, platform::ToUtf8(pattern), std::move(action)});
}

void RecordingScriptHost::Answer(std::u16string text, HRESULT hr, VARIANT result) {
    On(std::move(text), [hr, result](platform::Window&, const std::vector<std::u16string>&, VARIANT* out) {
        if (out) *out = result;
        return hr;
    });
}

void RecordingScriptHost::OnScriptFile(std::u16string_view pattern, Action action) {
    rules_.push_back(Rule{false, false, {}, platform::ToUtf8(pattern), std::move(action)});
}

void RecordingScriptHost::EvaluateReadyStateGuards() {
    OnPattern(u"if\\(window\\.event\\.srcElement\\.readyState=='loaded'\\) ([\\s\\S]*)",
              [this](platform::Window& window, const std::vector<std::u16string>& groups, VARIANT* result) {
                  const VARIANT event = window.Globals().Get(u"event");
                  VARIANT source, state;
                  if (FAILED(platform::GetPropertyByName(event.pdispVal(), u"srcElement", &source)) ||
                      FAILED(platform::GetPropertyByName(source.pdispVal(), u"readyState", &state))) {
                      return DISP_E_EXCEPTION;
                  }
                  // Like an if whose condition is false: the handler succeeds and its script is
                  // not run.
                  if (state.bstrVal() != u"loaded") return S_OK;
                  // Going through Execute logs the guarded script as a call of its own and lets
                  // other rules answer it, so Texts() shows the whole guard text and then the
                  // script.
                  return Execute(window, groups[1], u"JScript", result);
              });
}

std::vector<std::u16string> RecordingScriptHost::Texts() const {
    std::vector<std::u16string> texts;
    for (const Call& call : calls_) {
        if (call.kind == Call::Kind::Execute) texts.push_back(call.text);
    }
    return texts;
}

std::vector<std::u16string> RecordingScriptHost::LoadedScripts() const {
    std::vector<std::u16string> files;
    for (const Call& call : calls_) {
        if (call.kind == Call::Kind::LoadScript) files.push_back(call.text);
    }
    return files;
}

HRESULT RecordingScriptHost::Answer(bool script, platform::Window& window, std::u16string_view text,
                                    VARIANT* result) {
    const std::string utf8 = platform::ToUtf8(text);
    for (auto rule = rules_.rbegin(); rule != rules_.rend(); ++rule) {
        if (rule->script != script) continue;
        std::vector<std::u16string> groups;
        if (rule->exact) {
            if (rule->text != text) continue;
            groups.emplace_back(text);
        } else {
            // The match points into utf8, so that string must outlive it.
            std::smatch match;
            if (!std::regex_match(utf8, match, std::regex(rule->pattern))) continue;
            // A group that took no part in the match gives an empty text, so the others keep their
            // numbers.
            for (const auto& group : match)
                groups.push_back(platform::FromUtf8(group.str()));
        }
        // Copied: the action may add rules.
        const Action action = rule->action;
        return action(window, groups, result);
    }
    return script ? defaultResult_ : S_OK;
}

HRESULT RecordingScriptHost::Execute(platform::Window& window, std::u16string_view code,
                                     std::u16string_view language, VARIANT* result) {
    calls_.push_back(Call{Call::Kind::Execute, platform::ComPtr<platform::Window>(&window),
                          std::u16string(code), std::u16string(language)});
    return Answer(true, window, code, result);
}

HRESULT RecordingScriptHost::LoadScript(platform::Window& window, std::u16string_view url) {
    calls_.push_back(
        Call{Call::Kind::LoadScript, platform::ComPtr<platform::Window>(&window), std::u16string(url), {}});
    // Loading gives no value back, so an action for a script file gets a null result.
    return Answer(false, window, url, nullptr);
}

}  // namespace testsupport
