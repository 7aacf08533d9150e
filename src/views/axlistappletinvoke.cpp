// The list applet's own methods and requests: a row change (positioned on the client, then sent with the
// click's modifier keys), drill-down from a link cell, sorting by a column, expanding and collapsing
// hierarchy rows, editing a field in its popup, the navigation keys, and the confirmation before moving
// every record of a large list.
#include <array>
#include <cstdint>
#include <utility>

#include "app/axapp.h"
#include "busdata/axfield.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "platform/base/text.h"
#include "views/axlistapplet.h"
#include "views/axview.h"

namespace {

// The calculated links that would take the user elsewhere.
constexpr std::array<std::u16string_view, 4> kUnsafeLinkWords = {
    u"zorpersonalizationdrilldown", u"zorpersonalizationgotoscreen", u"gotoview", u"gotopagetab"};
// Schemes whose link runs script or carries a document of its own.
constexpr std::array<std::u16string_view, 3> kScriptSchemes = {u"javascript:", u"vbscript:", u"data:"};
// Encodings are peeled off this many times at most; text still changing after that counts as hostile.
constexpr int kMaxDecodingRounds = 8;

// A flag raised for the length of a scope, and lowered again however the scope ends.
class RaisedFlag {
public:
    explicit RaisedFlag(bool& flag) : flag_(flag), was_(std::exchange(flag, true)) {}
    ~RaisedFlag() { flag_ = was_; }
    RaisedFlag(const RaisedFlag&) = delete;
    RaisedFlag& operator=(const RaisedFlag&) = delete;

private:
    bool& flag_;
    bool was_;
};

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    c = Lower(c);
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

// One round of decoding as a browser reads an attribute: character references (decimal, hexadecimal and
// the named ones that spell a scheme), then percent escapes; tabs, line breaks and other control
// characters, which a browser drops inside a scheme, are removed, and the text is lower-cased.
std::u16string DecodeOnce(std::u16string_view text) {
    std::u16string entities;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            const std::u16string_view rest = text.substr(i);
            const size_t end = rest.find(u';');
            if (rest.size() > 2 && rest[1] == u'#') {
                const bool hex = rest.size() > 3 && Lower(rest[2]) == u'x';
                uint32_t code = 0;
                size_t j = hex ? 3 : 2;
                for (; j < rest.size(); ++j) {
                    const int digit =
                        hex ? HexDigit(rest[j]) : (rest[j] >= u'0' && rest[j] <= u'9' ? rest[j] - u'0' : -1);
                    if (digit < 0) break;
                    code =
                        std::min<uint32_t>(code * (hex ? 16 : 10) + static_cast<uint32_t>(digit), 0x10FFFF);
                }
                if (j > (hex ? 3u : 2u)) {
                    entities.push_back(code <= 0xFFFF ? static_cast<char16_t>(code) : u'?');
                    i += (j < rest.size() && rest[j] == u';') ? j : j - 1;
                    continue;
                }
            } else if (end != std::u16string_view::npos) {
                std::u16string name;
                for (char16_t c : rest.substr(1, end - 1))
                    name.push_back(Lower(c));
                static constexpr std::array<std::pair<std::u16string_view, char16_t>, 9> kNamed = {
                    {{u"colon", u':'},
                     {u"tab", u'\t'},
                     {u"newline", u'\n'},
                     {u"amp", u'&'},
                     {u"quot", u'"'},
                     {u"apos", u'\''},
                     {u"lt", u'<'},
                     {u"gt", u'>'},
                     {u"nbsp", u' '}}};
                bool decoded = false;
                for (const auto& [entity, c] : kNamed) {
                    if (name == entity) {
                        entities.push_back(c);
                        i += end;
                        decoded = true;
                        break;
                    }
                }
                if (decoded) continue;
            }
        }
        entities.push_back(text[i]);
    }
    std::u16string plain;
    for (size_t i = 0; i < entities.size(); ++i) {
        char16_t c = entities[i];
        if (c == u'%' && i + 2 < entities.size() && HexDigit(entities[i + 1]) >= 0 &&
            HexDigit(entities[i + 2]) >= 0) {
            c = static_cast<char16_t>(HexDigit(entities[i + 1]) * 16 + HexDigit(entities[i + 2]));
            i += 2;
        }
        if (c < 0x20 || c == 0x7F) continue;
        plain.push_back(Lower(c));
    }
    return plain;
}

// Whether the decoded text holds a script scheme where a link begins: at the start of the text or of an
// attribute value.
bool StartsScriptLink(const std::u16string& text) {
    for (const std::u16string_view scheme : kScriptSchemes) {
        for (size_t at = text.find(scheme); at != std::u16string::npos; at = text.find(scheme, at + 1)) {
            size_t before = at;
            while (before > 0 &&
                   (text[before - 1] == u' ' || text[before - 1] == u'"' || text[before - 1] == u'\''))
                --before;
            if (before == 0 || text[before - 1] == u'=') return true;
        }
    }
    return false;
}

}  // namespace

// ----- Row positioning -----

bool CKXAxListApplet::PositionOnRow(int32_t row, bool bForce, bool bControl, bool bShift,
                                    bool bIgnoreCtrlShift) {
    if (bForce && GetAxApp().IsLoginRequested()) return true;
    if (row - 1 == m_activeRow && !bForce) return true;
    const auto digit = [](bool flag) { return flag ? u"1" : u"0"; };
    const std::u16string method =
        std::u16string(u"PositionOnRow") + digit(bControl) + digit(bShift) + digit(bIgnoreCtrlShift);
    CKXAxPropertySet input;
    input.SetProperty(u"ZORMethod", method);
    input.SetProperty(u"ZORVI", u"");
    input.SetProperty(u"ZORView", m_pView ? m_pView->GetName() : std::u16string());
    input.SetProperty(u"ZORApplet", m_name);
    input.SetProperty(u"ZORR", platform::ToU16(int64_t{row - 1}));
    input.SetProperty(u"ZORReqRowId", u"1");
    input.SetProperty(u"ZORSP", u"false");
    return InvokeMethod(method, input);
}

bool CKXAxListApplet::OnRowClick(std::u16string_view method, const CKXAxPropertySet& input) {
    // The click's modifiers ride on the method name: "PositionOnRow" and up to three flag digits.
    std::u16string control = u"0";
    std::u16string shift = u"0";
    std::u16string ignore = u"0";
    if (method.size() > 13) {
        control = method.substr(13, 1);
        shift = method.size() > 14 ? std::u16string(method.substr(14, 1)) : std::u16string();
    }
    if (method.size() > 15) ignore = method.substr(15, 1);
    CKXAxPropertySet request(input);
    request.SetProperty(u"ZORControlClicked", control);
    request.SetProperty(u"ZORShiftClicked", shift);
    request.SetProperty(u"ZORIgnoreCtrlShift", ignore);
    CKXAxPropertySet reply;
    if (!SendInvokeMethod(u"PositionOnRow", request, reply)) {
        // The move stands, and the component stands on the record clicked, but no reply told the applets:
        // the list would name its old row in the next write, and the form beside it would show, and write,
        // the record left. They follow the component as the reply's notification would have made them.
        if (m_pBusComp && m_activeRow != m_pBusComp->GetActiveRow() - m_pBusComp->GetWorksetStart(m_ntfyId)) {
            m_pBusComp->AnnounceActiveRow();
            if (m_pView) m_pView->RefreshApplets();
        }
        return true;
    }
    std::u16string status;
    reply.GetProperty(u"Status", status);
    if (status == u"Error") {
        ProcessError();
        return false;
    }
    if (status == u"NewPage" || status == u"NewPopup") {
        if (status == u"NewPage" || m_pParentApplet) OnLoseFocus();
        m_bShowNewPage = true;
        return false;
    }
    return true;
}

bool CKXAxListApplet::CanInvokeMethod(std::u16string_view method) {
    if (method == u"PositionOnRow")
        return m_pBusComp && m_pBusComp->GetActiveRow() >= 0 && !m_pBusComp->IsActiveRow(m_ntfyId);
    return CKXAxApplet::CanInvokeMethod(method);
}

bool CKXAxListApplet::DoInvokeMethod(std::u16string_view method, CKXAxPropertySet& input) {
    CKXAxApp& app = GetAxApp();
    platform::ComPtr<IAxLocale> locale;
    if (FAILED(app.GetLocale(locale.Receive())) || !locale) return false;
    const bool positions = method.find(u"PositionOnRow") != std::u16string_view::npos;
    if (m_pActiveControl && positions) return false;
    // A method that needs the field's text takes the active control's in the applet's own; an editor the
    // list does not name holds what the user typed as well, and hands it to the record it was typed for
    // as it loses the focus, before the method may move off that record.
    if (!m_pActiveControl && method != u"GetQuickPickInfo" && method != u"EditField" && UnnamedEditor() &&
        !SetActiveCtrlValue())
        return false;

    std::u16string value;
    if (m_pBusComp && input.GetProperty(u"ZORReqRowId", value) && value == u"1") {
        std::u16string rowText;
        input.GetProperty(u"ZORR", rowText);
        // The row is one the list shows, as the page names it: one outside them names no record.
        const int32_t shownRow = platform::ParseLeadingInt32(rowText);
        const int64_t record = int64_t{m_pBusComp->GetWorksetStart(m_ntfyId)} + shownRow;
        if (shownRow < 0 || shownRow >= m_listRowCount || record > INT32_MAX) {
            KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                     u"CKXAxListApplet::DoInvokeMethod - %s names a row the list does not show\n",
                     std::u16string(method));
            return false;
        }
        const auto target = static_cast<int32_t>(record);
        if (target != m_pBusComp->GetActiveRow()) {
            m_bShowNewPage = false;
            m_bNewLayout = false;
            if (!PostChangeToBC(true, u"", false) || m_bShowNewPage || app.IsNavigationPending())
                return false;
            if (!m_pBusComp->SetActiveRow(target)) return false;
            if (method == u"Drilldown" && (!OnRowClick(u"PositionOnRow", input) || app.IsNavigationPending()))
                return false;
        }
    }

    if (method == u"Drilldown" && !input.GetProperty(u"ZORField", value)) {
        if (!m_pActiveControl) return false;
        const int32_t number = m_pActiveControl->m_colNum;
        CKXAxControl* column = ColumnAt(number);
        if (!column) {
            KX_ASSERT_FAILED_MSG(u"The active control's column lies outside the list.");
            return false;
        }
        if (!CanNavigate(column->GetName())) return false;
        const std::u16string row = platform::ToU16(int64_t{m_activeRow});
        input.SetProperty(u"ZORField", column->m_spanPrefix + row);
        input.SetProperty(u"ZORR", row);
        input.SetProperty(u"ZORReqRowId", u"1");
    }

    if (positions) return m_bNewLayout || OnRowClick(method, input);
    if (method == u"GetQuickPickInfo" && HandleQuickPickInfo(input)) return true;

    bool ask = false;
    if (method == u"AddAllRecords") {
        const CKXAxBusComp* popupBusComp = m_pPopupApplet ? m_pPopupApplet->GetBusComp() : nullptr;
        ask =
            popupBusComp && (!popupBusComp->IsNumRowsKnown() || popupBusComp->GetNumRows() >= m_listRowCount);
    } else if (method == u"DeleteAllRecords") {
        ask = m_pBusComp && (!m_pBusComp->IsNumRowsKnown() || m_pBusComp->GetNumRows() >= m_listRowCount);
    }
    if (ask) {
        BSTR question;
        if (FAILED(locale->GetLocalString(BSTR(u"ZORConfirmMoveLargeNumberRecords"), &question)))
            KX_ASSERT_FAILED_MSG(u"No localized text for ZORConfirmMoveLargeNumberRecords.");
        // Declined, nothing moved: the method answers so, and nobody hears of it as done.
        if (!Confirm(question.Text())) return false;
        if (m_spList) (void)m_spList->SetBusyCursor(1);
    }
    if ((method == u"UndoRecord" || method == u"ResetRecord") && m_spList && m_pBusComp && !InQuery() &&
        m_pBusComp->IsInsertPending())
        return UndoNewRecord(method, input);
    return CKXAxApplet::DoInvokeMethod(method, input);
}

bool CKXAxListApplet::UndoNewRecord(std::u16string_view method, CKXAxPropertySet& input) {
    bool done = false;
    {
        // While the reply is applied, the focus goes into no cell of the row that moves into the new one's
        // place.
        const RaisedFlag undoing(m_bUndoingNewRecord);
        done = CKXAxApplet::DoInvokeMethod(method, input);
    }
    // A refused or declined undo leaves the new record, and its editor, where they were.
    if (!m_spList || !m_pBusComp || m_pBusComp->IsInsertPending()) return done;
    // The editor closes; what was typed into it went with the record.
    m_pActiveControl = nullptr;
    VARIANT_BOOL closed = VARIANT_FALSE;
    (void)m_spList->SetActiveCell(m_activeRow + 1, 0, 0, &closed);
    return done;
}

bool CKXAxListApplet::IsNewRowTakenBack() const {
    return m_bUndoingNewRecord && m_pBusComp && !m_pBusComp->IsInsertPending();
}

bool CKXAxListApplet::HandleQuickPickInfo(const CKXAxPropertySet& input) {
    std::u16string key;
    input.GetProperty(u"ZORField", key);
    const std::u16string row = platform::ToU16(int64_t{m_activeRow});
    if (key.size() <= row.size()) return false;
    const std::u16string prefix = key.substr(0, key.size() - row.size());
    for (const auto& column : m_listColArray) {
        if (!column->m_pickAppletName.empty() && column->m_spanPrefix == prefix)
            return SetStaticComboValues(key, column->m_pickAppletName);
    }
    return false;
}

// ----- Drill-down -----

bool CKXAxListApplet::IsSafeCalculatedLink(std::u16string_view html) {
    std::u16string lower;
    for (char16_t c : html)
        lower.push_back(Lower(c));
    for (const std::u16string_view word : kUnsafeLinkWords) {
        if (lower.find(word) != std::u16string::npos) return false;
    }
    std::u16string text(html);
    for (int round = 0; round < kMaxDecodingRounds; ++round) {
        std::u16string decoded = DecodeOnce(text);
        if (StartsScriptLink(decoded)) return false;
        if (decoded == text) return true;
        text = std::move(decoded);
    }
    return false;
}

bool CKXAxListApplet::Drilldown(int32_t row, int32_t column, std::u16string_view /*text*/) {
    CKXAxControl* target = ColumnAt(column);
    if (!target) {
        KX_ASSERT_FAILED_MSG(u"CKXAxListApplet::Drilldown: the column lies outside the list.");
        throw platform::ComError(E_INVALIDARG);
    }
    (void)m_pBusComp->SetWorksetRow(m_ntfyId, row - 1);
    bool result = false;
    if (CanNavigate(target->GetName())) {
        if (HasOpenFiles() && !CloseFiles()) return false;
        m_drilldownColumn = target->GetName();
        const std::u16string rowText = platform::ToU16(int64_t{row - 1});
        CKXAxPropertySet input;
        input.SetProperty(u"ZORField", target->m_spanPrefix + rowText);
        input.SetProperty(u"ZORR", rowText);
        input.SetProperty(u"ZORReqRowId", u"1");
        m_bShowNewPage = false;
        if (!PostChangeToBC(true, u"", false) || m_bShowNewPage || GetAxApp().IsNavigationPending())
            return false;
        result = InvokeMethod(u"Drilldown", input);
    } else {
        const std::u16string html = target->GetValueHTML(GetColumnValue(target));
        const CKXAxField* field =
            target->m_fieldName.empty() ? nullptr : m_pBusComp->FindField(target->m_fieldName);
        if (field && field->m_bIsCalculated && !IsSafeCalculatedLink(html)) {
            std::u16string message;
            if (FAILED(GetAxApp().GetLocalString(u"IDS_ZOR_CALCULATED_FIELD_SCRIPT", message)))
                KX_ASSERT_FAILED_MSG(u"Cannot retrieve Locale from App.");
            else
                (void)GetAxApp().AlertMessage(message, 0);
            KX_TRACE(
                TRACE_ERROR, TRACE_AREA_OM,
                u"CKXAxListApplet::Calculated Field - Error due to Karvel Script introduced in calculated "
                u"field\n");
            return false;
        }
        result = CKXAxUtil::ClickHTMLLink(m_spDoc.Get(), html);
    }
    (void)m_pBusComp->SetWorksetRow(m_ntfyId, m_activeRow);
    return result;
}

// ----- Sorting, hierarchy, popups and keys -----

bool CKXAxListApplet::SortColumn(int32_t column, std::u16string_view state) {
    if (column < 1 || static_cast<size_t>(column) > m_listColArray.size())
        KX_ASSERT_FAILED_MSG(u"CKXAxListApplet::SortColumn: the column lies outside the list.");
    for (const auto& candidate : m_listColArray) {
        if (candidate->m_colNum != column) continue;
        CKXAxPropertySet input;
        input.SetProperty(u"ZORField", candidate->m_spanPrefix + u"0");
        return InvokeMethod(state == u"asc" ? u"SortAscending" : u"SortDescending", input);
    }
    KX_ASSERT_FAILED_MSG(u"CKXAxListApplet::SortColumn: no column has that number.");
    return false;
}

bool CKXAxListApplet::ExpandCollapseRow(int32_t worksetRow, bool bExpand) {
    CKXAxPropertySet input;
    input.SetProperty(u"ZORR", platform::ToU16(int64_t{worksetRow}));
    input.SetProperty(u"ZORReqRowId", u"1");
    return InvokeMethod(bExpand ? u"Expand" : u"Collapse", input);
}

bool CKXAxListApplet::EditField(int32_t /*row*/, int32_t column) {
    CKXAxControl* target = ColumnAt(column);
    if (column > static_cast<int32_t>(m_listColArray.size()) || !target)
        throw platform::ComError(E_INVALIDARG);
    CKXAxPropertySet input;
    input.SetProperty(u"ZORField", target->GetInputName());
    input.SetProperty(u"ZORCSP", u"false");
    return InvokeMethod(u"EditField", input);
}

bool CKXAxListApplet::OnNavigationKey(std::u16string_view key) {
    if (!m_pParentApplet && GetAxApp().SetPopupvisible(true, false)) return false;
    if (!ActivateInView()) return false;
    struct Key {
        std::u16string_view key;
        std::u16string_view method;
        // The row to position on when the method is not allowed; 0 for none, -1 for the list's last row.
        int32_t fallbackRow;
    };
    static constexpr std::array<Key, 6> kKeys = {{{u"lndown", u"GotoNext", 0},
                                                  {u"lnup", u"GotoPrevious", 0},
                                                  {u"first", u"GotoFirstSet", 1},
                                                  {u"last", u"GotoLastSet", -1},
                                                  {u"pgdown", u"GotoNextSet", -1},
                                                  {u"pgup", u"GotoPreviousSet", 1}}};
    for (const Key& entry : kKeys) {
        if (entry.key != key) continue;
        if (CanInvokeMethod(entry.method)) {
            CKXAxPropertySet input;
            (void)InvokeMethod(entry.method, input);
        } else if (entry.fallbackRow != 0) {
            (void)PositionOnRow(entry.fallbackRow < 0 ? m_listRowCount : entry.fallbackRow, true, false,
                                false, true);
        }
        break;
    }
    return true;
}
