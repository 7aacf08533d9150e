// Money: what a money field's currency popup shows and sends back, and the account totals service that
// converts amounts at the exchange rates in force.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "platform/base/text.h"
#include "webengine/sample/sample_application_impl.h"
#include "webengine/sample/values.h"

namespace sample {

// What a money field's currency popup shows as it opens: the context it names its requests by (the
// view, the applet twice, the field's input name, the record), its currency code and amount with the
// fields that hold them, the row labels, and the symbol of the record's currency. The amount line names no
// format of its own: the popup shows the amount as the field does, in its currency's format and decimals
// ("¥24,810,000", "$2,500.00"). The popup has no exchange-date row: the sample keeps no exchange date on
// its records.
void SampleApplication::Impl::CurrencyCalcInfo(const Request& request, const std::string& view,
                                               const AppletDef& applet, size_t appletIndex,
                                               const BusCompState& busComp, Notifications& notes) {
    const std::u16string input = request.Form(u"ZORField");
    const std::optional<size_t> control = NamedControl(request, applet, appletIndex);
    const FieldDef* field = control ? busComp.def->FindField(applet.controls[*control].field) : nullptr;
    if (!field || field->type != FieldType::Currency || field->currencyField.empty())
        throw RequestError("SampleErrNoEditor", "The field \"" + U8(input) + "\" has no popup editor.");
    if (busComp.active < 0 || busComp.active >= static_cast<int>(busComp.rows.size()))
        throw RequestError("BCErrNoActiveRow", "No record is selected.");
    const Values& row = busComp.rows[static_cast<size_t>(busComp.active)];
    const std::string& amount = row[static_cast<size_t>(busComp.def->FieldIndex(field->name))];
    const std::string& code = row[static_cast<size_t>(busComp.def->FieldIndex(field->currencyField))];
    Statement symbol = store.db().Prepare("SELECT symbol FROM currencies WHERE code = ?1");
    symbol.Bind(1, code);
    const std::string shown = symbol.Step() ? symbol.Text(0) : code;
    const Values info = {field->name,
                         view,
                         applet.name,
                         applet.name,
                         U8(input),
                         row[0],
                         "",
                         "",
                         "",
                         "",
                         "1|" + code + "|true||" + field->currencyField + "||",
                         "3|" + amount + "|true||" + field->name + "||",
                         "6|Currency",
                         "8|Amount",
                         shown};
    CKXAxPropertySet& note = notes.Add(busComp, u"g");
    note.SetProperty(u"type", u"GetCurrencyCalcInfo");
    note.SetProperty(u"ArgsArray", EncodeList(info));
}

// The values a currency popup sends as it closes, named by the fields that hold the amount and its
// currency code of a money field the applet shows; field index -> value in the field's own form.
std::map<int, std::string> SampleApplication::Impl::CurrencyPopupValues(const Request& request,
                                                                        const AppletDef& applet,
                                                                        const BusCompState& busComp) {
    std::map<int, std::string> values;
    for (const ControlDef& control : applet.controls) {
        const FieldDef* amount = busComp.def->FindField(control.field);
        if (!amount || amount->type != FieldType::Currency || amount->currencyField.empty()) continue;
        if (request.HasForm(U16(amount->name)))
            values[busComp.def->FieldIndex(amount->name)] =
                FromControlText(*amount, U8(request.Form(U16(amount->name))));
        if (request.HasForm(U16(amount->currencyField))) {
            std::string code = U8(request.Form(U16(amount->currencyField)));
            std::transform(code.begin(), code.end(), code.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            values[busComp.def->FieldIndex(amount->currencyField)] = code;
        }
    }
    return values;
}

std::string UserCurrency(Database& db, int64_t userId) {
    Statement select = db.Prepare("SELECT currency_code FROM users WHERE id = ?1");
    select.Bind(1, userId);
    return select.Step() ? select.Text(0) : std::string();
}

std::string RateSql(std::string_view code, std::string_view target, std::string_view day) {
    const std::string c(code);
    const std::string t(target);
    return "(CASE WHEN " + c + " = " + t + " THEN 1.0 ELSE (SELECT r.rate FROM exchange_rates r WHERE " +
           "r.from_code = " + c + " AND r.to_code = " + t + " AND r.start_date <= " + std::string(day) +
           " ORDER BY r.start_date DESC LIMIT 1) END)";
}

// The total of an account's opportunities in one currency, each amount converted at the rate in force
// today.
CKXAxPropertySet SampleApplication::Impl::OpportunityTotal(const CKXAxPropertySet& input) {
    const std::optional<int64_t> account = platform::ParseInt64(Property(input, u"AccountId"));
    if (!account) throw RequestError("SampleErrBadRequest", "\"AccountId\" must name an account.");
    Database& db = store.db();
    Statement owner = db.Prepare("SELECT currency_code FROM accounts WHERE id = ?1");
    owner.Bind(1, *account);
    if (!owner.Step()) throw RequestError("SampleErrNoSuchRecord", "There is no such account.");
    std::string currency = U8(Property(input, u"CurrencyCode"));
    if (currency.empty()) currency = owner.Text(0);
    if (!db.QueryInt("SELECT count(*) FROM currencies WHERE code = ?1", {currency}).value_or(0))
        throw RequestError("SampleErrBadRequest", "There is no currency \"" + currency + "\".");
    const std::string rate = RateSql("o.currency_code", "?2", "?3");
    Statement sum = db.Prepare("SELECT count(*), count(o.amount), sum(o.amount * " + rate +
                               "), sum(CASE WHEN o.amount IS NOT NULL AND " + rate +
                               " IS NULL THEN 1 ELSE 0 END) FROM opportunities o WHERE o.account_id = ?1");
    sum.Bind(1, *account).Bind(2, currency).Bind(3, StoreNow().substr(0, 10));
    sum.Step();
    if (sum.Int(3) > 0)
        throw RequestError("SampleErrNoRate", "An amount has no exchange rate to " + currency + ".");
    char total[64];
    std::snprintf(total, sizeof(total), "%.2f", std::round(sum.Real(2) * 100.0) / 100.0);
    return MakeSet(u"ResultSet", {{u"AccountId", platform::ToU16(*account)},
                                  {u"CurrencyCode", U16(currency)},
                                  {u"Total", U16(total)},
                                  {u"Count", platform::ToU16(sum.Int(0))}});
}

}  // namespace sample
