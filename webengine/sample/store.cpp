/*
 * Opens the sample application's SQLite store and manages its users' passwords. A database without
 * tables gets the schema, a generated data set and the list indexes in a single transaction; one
 * that already has tables is only brought up to the present schema. The data set is drawn from
 * generators with fixed seeds and follows the references between tables, so currencies, time zones
 * and users go in before the accounts, contacts and reports that name them. Passwords are kept as
 * Argon2id hashes made by libsodium, which the constructor initialises before anything hashes or
 * checks one.
 */
#include "webengine/sample/store.h"

#include <sodium.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "webengine/sample/reports.h"

namespace sample {

namespace {

// Plain CREATE statements, so this runs once, on a database without tables; a second run would
// fail on the first table. The rules for deletion are in the references: an account takes its
// contacts, opportunities, activities and attachments with it, while its child accounts stay and
// lose their parent. Dates are text with the year first, so comparing them as text puts them in
// time order. Amounts, scores and dates that may be unknown allow NULL, while most other text
// defaults to an empty string.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE users (
  id INTEGER PRIMARY KEY,
  login TEXT NOT NULL UNIQUE,
  full_name TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  time_zone TEXT NOT NULL,
  currency_code TEXT NOT NULL
);
CREATE TABLE sessions (
  token_hash BLOB PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_ms INTEGER NOT NULL,
  last_seen_ms INTEGER NOT NULL,
  request_count INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE currencies (
  code TEXT PRIMARY KEY,
  symbol TEXT NOT NULL,
  std_scale INTEGER NOT NULL,
  ext_scale INTEGER NOT NULL,
  min_acct_unit TEXT NOT NULL,
  is_euro INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE exchange_rates (
  from_code TEXT NOT NULL REFERENCES currencies(code),
  to_code TEXT NOT NULL REFERENCES currencies(code),
  start_date TEXT NOT NULL,
  rate REAL NOT NULL,
  PRIMARY KEY (from_code, to_code, start_date)
);
CREATE TABLE time_zones (
  name TEXT PRIMARY KEY,
  std_offset_minutes INTEGER NOT NULL,
  dst_rule TEXT NOT NULL CHECK (dst_rule IN ('NONE', 'EU', 'US', 'AU'))
);
CREATE TABLE list_of_values (
  type TEXT NOT NULL,
  value TEXT NOT NULL,
  sequence INTEGER NOT NULL,
  PRIMARY KEY (type, value)
);
CREATE TABLE accounts (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL CHECK (length(trim(name)) > 0),
  location TEXT NOT NULL DEFAULT '',
  industry TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT '',
  main_phone TEXT NOT NULL DEFAULT '',
  street TEXT NOT NULL DEFAULT '',
  city TEXT NOT NULL DEFAULT '',
  postal_code TEXT NOT NULL DEFAULT '',
  country TEXT NOT NULL DEFAULT '',
  currency_code TEXT NOT NULL REFERENCES currencies(code),
  annual_revenue REAL,
  created_utc TEXT NOT NULL,
  owner_id INTEGER REFERENCES users(id),
  parent_id INTEGER REFERENCES accounts(id) ON DELETE SET NULL
);
CREATE INDEX accounts_name ON accounts(name);
CREATE INDEX accounts_parent ON accounts(parent_id);
CREATE TABLE contacts (
  id INTEGER PRIMARY KEY,
  account_id INTEGER REFERENCES accounts(id) ON DELETE CASCADE,
  first_name TEXT NOT NULL DEFAULT '',
  last_name TEXT NOT NULL CHECK (length(trim(last_name)) > 0),
  job_title TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  work_phone TEXT NOT NULL DEFAULT '',
  time_zone TEXT NOT NULL DEFAULT 'UTC' REFERENCES time_zones(name),
  birth_date TEXT,
  notes TEXT NOT NULL DEFAULT '',
  do_not_call INTEGER NOT NULL DEFAULT 0 CHECK (do_not_call IN (0, 1)),
  preferred_contact TEXT NOT NULL DEFAULT 'Email',
  last_met TEXT,
  next_call_utc TEXT,
  discount REAL,
  budget REAL,
  budget_currency TEXT NOT NULL DEFAULT 'USD' REFERENCES currencies(code),
  profile_html TEXT NOT NULL DEFAULT ''
);
CREATE INDEX contacts_account ON contacts(account_id);
CREATE INDEX contacts_last_name ON contacts(last_name);
CREATE TABLE opportunities (
  id INTEGER PRIMARY KEY,
  account_id INTEGER REFERENCES accounts(id) ON DELETE CASCADE,
  name TEXT NOT NULL CHECK (length(trim(name)) > 0),
  stage TEXT NOT NULL DEFAULT '',
  amount REAL,
  currency_code TEXT NOT NULL REFERENCES currencies(code),
  close_date TEXT,
  probability INTEGER CHECK (probability BETWEEN 0 AND 100)
);
CREATE INDEX opportunities_account ON opportunities(account_id);
CREATE TABLE activities (
  id INTEGER PRIMARY KEY,
  account_id INTEGER REFERENCES accounts(id) ON DELETE CASCADE,
  contact_id INTEGER REFERENCES contacts(id) ON DELETE SET NULL,
  type TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  due_utc TEXT,
  done INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX activities_account ON activities(account_id);
CREATE TABLE preferences (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  category TEXT NOT NULL,
  name TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (user_id, category, name)
);
CREATE TABLE profile_attributes (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (user_id, name)
);
CREATE TABLE saved_list_layouts (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  applet TEXT NOT NULL,
  layout TEXT NOT NULL,
  PRIMARY KEY (user_id, applet)
);
CREATE TABLE attachments (
  id INTEGER PRIMARY KEY,
  account_id INTEGER REFERENCES accounts(id) ON DELETE CASCADE,
  file_name TEXT NOT NULL,
  content BLOB NOT NULL
);
)sql";

// What users do with the client beyond records: the guided tasks and the reports they run and the
// reminders due to them.
// Made in stores of earlier builds too.
constexpr std::string_view kGuidanceSchema = R"sql(
CREATE TABLE IF NOT EXISTS task_runs (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  task_group TEXT NOT NULL,
  task TEXT NOT NULL,
  step INTEGER NOT NULL,
  started_utc TEXT NOT NULL,
  ended_utc TEXT
);
CREATE TABLE IF NOT EXISTS report_runs (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  report TEXT NOT NULL,
  run_utc TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS report_schedules (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  report TEXT NOT NULL,
  engine TEXT NOT NULL CHECK (engine IN ('RPQ', 'ACTUATE')),
  frequency TEXT NOT NULL CHECK (frequency IN ('Daily', 'Weekly')),
  scheduled_utc TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS generated_reports (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  report TEXT NOT NULL,
  file_name TEXT NOT NULL,
  content BLOB NOT NULL,
  generated_utc TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS alarms (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  contact_id INTEGER REFERENCES contacts(id) ON DELETE CASCADE,
  text TEXT NOT NULL,
  due_ms INTEGER NOT NULL,
  notified INTEGER NOT NULL DEFAULT 0,
  dismissed_utc TEXT
);
)sql";

// The accounts in the order the account list reads them (by name, then id) with every column it shows: a
// page of the list reads this index alone, with no seek into the table for each of its rows. The contacts
// in the order the contact list reads them: a page reads its rows in order and stops, where it would
// otherwise look up the account of every contact and sort them all for the first ten. An account's
// contacts, opportunities and activities in the order their lists under the account read them: each
// change of the active account reads them in order, where a temporary table to sort a handful of rows in
// cost more than reading them.
// Made in stores of earlier builds too.
constexpr std::string_view kListIndexes = R"sql(
CREATE INDEX IF NOT EXISTS accounts_list ON accounts(name, id, location, industry, status, main_phone, street,
  city, postal_code, country, currency_code, annual_revenue, created_utc, parent_id);
CREATE INDEX IF NOT EXISTS contacts_list ON contacts(last_name, first_name, id);
CREATE INDEX IF NOT EXISTS contacts_account_list ON contacts(account_id, last_name, first_name, id);
CREATE INDEX IF NOT EXISTS opportunities_account_list ON opportunities(account_id, close_date DESC, name, id);
CREATE INDEX IF NOT EXISTS activities_account_list ON activities(account_id, due_utc DESC, id);
)sql";

// splitmix64: the same data set on every machine and every run.
class Random {
public:
    // The seed fixes the whole sequence. As each draw moves the state on, a draw added or removed
    // in the middle of the filling changes every value drawn after it from the same generator.
    explicit Random(uint64_t seed) : state_(seed) {}
    // Steps the state by a fixed odd constant and scrambles a copy of it with shifts and
    // multiplications. The arithmetic relies on unsigned 64-bit wrap-around, so the types must
    // stay unsigned.
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A value from 0 to bound - 1. The bound must be above zero, as it is the divisor; the
    // remainder is taken unsigned, so the result is never negative.
    int Below(int bound) { return static_cast<int>(Next() % static_cast<uint64_t>(bound)); }
    // Both ends are included: Between(6, 20) is 6 + Below(15), which gives 6 to 20. The range
    // needs low <= high.
    int Between(int low, int high) { return low + Below(high - low + 1); }
    // Returns a reference into the given array, so the array must outlive the use of the result.
    // The array may not be empty, since its size becomes the bound of the draw.
    template <typename T, size_t N>
    const T& Pick(const std::array<T, N>& items) {
        return items[static_cast<size_t>(Below(static_cast<int>(N)))];
    }

private:
    // The only state of the generator; two objects with different seeds draw independently of each
    // other.
    uint64_t state_;
};

// What an account and its contacts take from their place. One city is drawn per account, and the
// phone number, postal code, currency and time zone all follow from it, so that they agree with
// each other.
struct City {
    std::string_view name;
    std::string_view country;
    std::string_view phoneCountry;  // "+1", "+49", ...
    // Digits without the country code; Digits() makes exactly this many.
    int phoneDigits;                // national number length
    // Must be a name in kTimeZones, because contacts.time_zone references that table.
    std::string_view timeZone;
    // Must be a code in kCurrencies, because accounts, contacts and opportunities reference it.
    std::string_view currency;
    // 'A' is a letter and other characters are copied as they are, so a literal 9 or A cannot be
    // written in a format. "M9 9AA" can become "M4 7QT".
    std::string_view postalFormat;  // '9' is a digit
};

// Each city is equally likely, so the share of a currency among the accounts follows from the
// number of its cities: five of the fifteen use EUR, about a third of the accounts.
constexpr std::array<City, 15> kCities = {{
    {"New York", "USA", "+1", 10, "Eastern Time (US)", "USD", "100999"},
    {"Chicago", "USA", "+1", 10, "Central Time (US)", "USD", "606999"},
    {"San Francisco", "USA", "+1", 10, "Pacific Time (US)", "USD", "941999"},
    {"Toronto", "Canada", "+1", 10, "Eastern Time (US)", "CAD", "M9M 9M9"},
    {"London", "United Kingdom", "+44", 10, "London", "GBP", "EC9 9AA"},
    {"Manchester", "United Kingdom", "+44", 10, "London", "GBP", "M9 9AA"},
    {"Berlin", "Germany", "+49", 10, "Central Europe", "EUR", "10999"},
    {"Munich", "Germany", "+49", 10, "Central Europe", "EUR", "80999"},
    {"Paris", "France", "+33", 9, "Central Europe", "EUR", "750999"},
    {"Lyon", "France", "+33", 9, "Central Europe", "EUR", "690999"},
    {"Madrid", "Spain", "+34", 9, "Central Europe", "EUR", "280999"},
    {"Zurich", "Switzerland", "+41", 9, "Central Europe", "CHF", "8099"},
    {"Tokyo", "Japan", "+81", 10, "Tokyo", "JPY", "100-9999"},
    {"Osaka", "Japan", "+81", 10, "Tokyo", "JPY", "530-9999"},
    {"Sydney", "Australia", "+61", 9, "Sydney", "AUD", "2999"},
}};

// The order and length of this and the following arrays are part of the data set: Pick() turns a
// draw into an index, so adding or moving an entry changes which values later stores get.
constexpr std::array<std::string_view, 48> kFirstNames = {
    "Ada",   "Alan", "Amara",  "Anders", "Beatriz", "Bruno",  "Carla",  "Chen",   "Daniel", "Dara",
    "Elena", "Emil", "Fatima", "Felix",  "Greta",   "Hannah", "Hiro",   "Ines",   "Ivan",   "Jana",
    "Jonas", "Kai",  "Keiko",  "Lars",   "Leila",   "Lucas",  "Maja",   "Marco",  "Mei",    "Nadia",
    "Noah",  "Olga", "Omar",   "Paula",  "Pavel",   "Priya",  "Rafael", "Rosa",   "Sami",   "Sofia",
    "Tomas", "Uma",  "Viktor", "Wen",    "Yara",    "Yusuf",  "Zoe",    "Quentin"};

constexpr std::array<std::string_view, 48> kLastNames = {
    "Abbott", "Almeida", "Bauer",    "Becker",   "Brandt",  "Castillo", "Chandra",   "Costa",
    "Dubois", "Eriksen", "Fischer",  "Fontaine", "Garcia",  "Hansen",   "Hartmann",  "Ito",
    "Jensen", "Kato",    "Keller",   "Kowalski", "Lambert", "Larsen",   "Lindqvist", "Lopez",
    "Marsh",  "Moreau",  "Nakamura", "Novak",    "Okafor",  "Olsen",    "Patel",     "Perez",
    "Quinn",  "Rossi",   "Sato",     "Schmidt",  "Silva",   "Sorensen", "Tanaka",    "Vogel",
    "Walsh",  "Weber",   "Wright",   "Yamamoto", "Young",   "Zimmer",   "Novotny",   "Ueda"};

// An account name is a stem, a trade and a form, such as "Cedar Optics Ltd.". The three arrays
// allow 40 * 25 * 8 = 8000 different names, which is the limit FillDataSet() counts against.
constexpr std::array<std::string_view, 40> kNameStems = {
    "Acme",       "Apex",   "Arbor",     "Atlas",    "Aurora",  "Beacon",    "Birch",      "Bluewater",
    "Cascade",    "Cedar",  "Cobalt",    "Crescent", "Delta",   "Evergreen", "Falcon",     "Granite",
    "Harbor",     "Helix",  "Horizon",   "Ironwood", "Juniper", "Keystone",  "Lighthouse", "Maple",
    "Meridian",   "Nimbus", "Northwind", "Oakridge", "Orbit",   "Pinnacle",  "Quarry",     "Redwood",
    "Silverline", "Summit", "Tidal",     "Trident",  "Vertex",  "Willow",    "Zenith",     "Copperfield"};

// Also the first word of an opportunity's name, as in "Marine deal 12".
constexpr std::array<std::string_view, 25> kNameTrades = {
    "Logistics", "Foods",      "Systems",     "Pharma",    "Textiles", "Energy",  "Motors",
    "Analytics", "Robotics",   "Media",       "Insurance", "Retail",   "Optics",  "Marine",
    "Aerospace", "Chemicals",  "Hospitality", "Software",  "Mining",   "Telecom", "Furniture",
    "Biotech",   "Consulting", "Printing",    "Water"};

// The length of this array, 8, is written as a plain number in the name loop of FillDataSet();
// change both together.
constexpr std::array<std::string_view, 8> kNameForms = {"Inc.", "Ltd.", "GmbH",    "S.A.",
                                                        "AG",   "K.K.", "Pty Ltd", "Group"};

// From here to kContactMethods, the arrays other than the probabilities serve twice: they fill
// list_of_values, in this order, and supply the values drawn for the rows, so no generated row
// holds a value that its list lacks.
constexpr std::array<std::string_view, 12> kIndustries = {
    "Aerospace",         "Automotive", "Chemicals",     "Consulting", "Energy", "Financial Services",
    "Food and Beverage", "Healthcare", "Manufacturing", "Media",      "Retail", "Technology"};
constexpr std::array<std::string_view, 4> kAccountStatuses = {"Active", "Prospect", "Inactive", "Partner"};
constexpr std::array<std::string_view, 6> kStages = {"Prospecting", "Qualification", "Proposal",
                                                     "Negotiation", "Closed Won",    "Closed Lost"};
// Parallel to kStages by index, in percent: "Proposal" is entry 2 and so has 50, "Closed Won" has
// 100 and "Closed Lost" 0. A new stage needs its entry here, within the 0 to 100 the schema
// checks.
constexpr std::array<int, 6> kStageProbability = {10, 25, 50, 75, 100, 0};
constexpr std::array<std::string_view, 4> kActivityTypes = {"Call", "Meeting", "Email", "To Do"};
constexpr std::array<std::string_view, 3> kContactMethods = {"Email", "Phone", "Letter"};
// One note holds a line break as CR LF, so the data set also has text of more than one line.
constexpr std::array<std::string_view, 4> kContactNotes = {
    "Prefers short calls before noon.", "Met at the spring trade fair.\r\nAsks for quotes in writing.",
    "Decides with the purchasing team.", "Wants the new catalogue when it is out."};
constexpr std::array<std::string_view, 10> kJobTitles = {"Chief Executive Officer",
                                                         "Chief Financial Officer",
                                                         "Purchasing Manager",
                                                         "Sales Director",
                                                         "IT Manager",
                                                         "Operations Lead",
                                                         "Engineer",
                                                         "Office Manager",
                                                         "Buyer",
                                                         "Consultant"};
constexpr std::array<std::string_view, 10> kStreets = {
    "Main Street",   "Harbour Road", "Station Square", "Park Avenue", "Mill Lane",
    "Market Street", "River Walk",   "King Street",    "Garden Row",  "Bridge Street"};

// A row of the currencies table, together with the factor from which FillDataSet() computes the
// exchange rates.
struct Currency {
    std::string_view code;
    std::string_view symbol;
    int stdScale;
    int extScale;
    // Kept as text, as the column is, so that "0.05" is stored exactly rather than as a rounded
    // binary fraction.
    std::string_view minAcctUnit;
    bool euro;
    // The rate of any pair comes from two of these: EUR to GBP is 0.79 / 0.92, about 0.859.
    double perUsd;  // units of this currency for one US dollar
};

// USD has to stay in the table with a factor of 1.0: it is the base of the other factors and the
// schema's default for a contact's budget currency.
constexpr std::array<Currency, 7> kCurrencies = {{
    {"USD", "$", 2, 4, "0.01", false, 1.0},
    {"EUR", "\xE2\x82\xAC", 2, 4, "0.01", true, 0.92},
    {"GBP", "\xC2\xA3", 2, 4, "0.01", false, 0.79},
    {"JPY", "\xC2\xA5", 0, 2, "1", false, 151.0},
    {"CAD", "C$", 2, 4, "0.01", false, 1.36},
    {"AUD", "A$", 2, 4, "0.01", false, 1.52},
    {"CHF", "CHF", 2, 4, "0.05", false, 0.90},
}};

// A row of the time_zones table.
struct TimeZone {
    std::string_view name;
    // Minutes to add to UTC in standard time, negative to the west: -300 is five hours behind UTC,
    // 60 one hour ahead.
    int stdOffset;
    // One of 'NONE', 'EU', 'US' and 'AU'; the table's CHECK refuses another.
    std::string_view rule;
};

// No city uses "UTC", but it must stay: it is the schema's default for contacts.time_zone, which
// references this table.
constexpr std::array<TimeZone, 8> kTimeZones = {{
    {"Eastern Time (US)", -300, "US"},
    {"Central Time (US)", -360, "US"},
    {"Pacific Time (US)", -480, "US"},
    {"London", 0, "EU"},
    {"Central Europe", 60, "EU"},
    {"Tokyo", 540, "NONE"},
    {"Sydney", 600, "AU"},
    {"UTC", 0, "NONE"},
}};

// A string of count digits whose first is 2 to 9. The first is added before the loop, so a count
// below one would still give one digit.
std::string Digits(Random& random, int count) {
    std::string text;
    text += static_cast<char>('2' + random.Below(8));  // no leading 0 or 1
    for (int i = 1; i < count; ++i)
        text += static_cast<char>('0' + random.Below(10));
    return text;
}

// A phone number in the client's internal form: the national number alone for "+1", else the country
// code followed by it.
std::string PhoneNumber(Random& random, const City& city) {
    // For Zurich this gives "+41" and nine digits; for Toronto, which also has "+1", just the ten
    // digits.
    const std::string number = Digits(random, city.phoneDigits);
    return city.phoneCountry == "+1" ? number : std::string(city.phoneCountry) + number;
}

// Fills in the city's format one character at a time. Only the placeholders draw from the
// generator, so the number of draws depends on the format: "8099" takes two, "EC9 9AA" four.
std::string PostalCode(Random& random, const City& city) {
    std::string code;
    for (char c : city.postalFormat) {
        if (c == '9')
            code += static_cast<char>('0' + random.Below(10));
        else if (c == 'A')
            code += static_cast<char>('A' + random.Below(26));
        else
            code += c;
    }
    return code;
}

// "YYYY-MM-DD" of a day counted from 2024-01-01.
std::string DateFromDay(int day) {
    // February has its ordinary length here; the leap day is added where the month is looked up.
    static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int year = 2024;
    // Takes off whole years and then whole months until the rest fits. Day 59 lies in 2024, loses
    // January's 31 and leaves 28, which is below February's 29 that year: "2024-02-29". Day 366
    // uses up 2024 and becomes "2025-01-01". The day must be zero or more, as nothing here counts
    // backwards.
    for (;;) {
        const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
        const int length = leap ? 366 : 365;
        if (day < length) {
            int month = 0;
            for (;; ++month) {
                const int days = kMonthDays[month] + (month == 1 && leap ? 1 : 0);
                if (day < days) break;
                day -= days;
            }
            // Wider than the ten characters of a date, since the format's widths are minimums and
            // an int may print longer.
            char text[40];
            std::snprintf(text, sizeof(text), "%04d-%02d-%02d", year, month + 1, day + 1);
            return text;
        }
        day -= length;
        ++year;
    }
}

// A time on the quarter hour from 06:00 to 20:45, on one of the given number of days starting with
// firstDay. The days must be above zero. The text has the form "2024-02-29 14:30:00", which sorts
// in time order.
std::string DateTimeFromMinutes(Random& random, int firstDay, int days) {
    char time[32];
    std::snprintf(time, sizeof(time), " %02d:%02d:00", random.Between(6, 20), random.Below(4) * 15);
    return DateFromDay(firstDay + random.Below(days)) + time;
}

// The account hierarchy, the same on every machine: each hundred accounts have one head, its first; the
// first account of each ten under it belongs to the head, the other nine to that first. An account whose
// parent was deleted stays at the top.
void LinkAccountHierarchy(Database& db) {
    // Account 1 gets NULL, 2 to 10 get 1, 11 gets 11 - 10 = 1 and 15 gets 15 - 4 = 11; 101 starts
    // the next hundred with NULL. The parent is read from the accounts table rather than taken
    // straight from the arithmetic, so that a number no account has gives NULL instead of a
    // dangling reference. The rule works on ids alone, so the rows must exist before this runs.
    db.Execute(
        "UPDATE accounts SET parent_id = (SELECT p.id FROM accounts p WHERE p.id = CASE "
        "WHEN (accounts.id - 1) % 100 = 0 THEN NULL "
        "WHEN (accounts.id - 1) % 10 = 0 THEN accounts.id - (accounts.id - 1) % 100 "
        "ELSE accounts.id - (accounts.id - 1) % 10 END)");
}

// Stores the values under the type with sequence numbers from 1 in the order given, which keeps an
// order other than the alphabetical one, such as that of the sales stages. A type and value are a
// key together, so a value given twice, or a second call with the same type and values, fails.
void AddListOfValues(Database& db, std::string_view type, const auto& values) {
    Statement insert = db.Prepare("INSERT INTO list_of_values (type, value, sequence) VALUES (?1, ?2, ?3)");
    int64_t sequence = 0;
    for (std::string_view value : values) {
        insert.Bind(1, type).Bind(2, value).Bind(3, ++sequence).Run();
    }
}

}  // namespace

// An XDG_DATA_HOME that is unset or empty counts as absent, and then HOME is used with
// ".local/share" under it. With neither, the path is relative to the working directory. This only
// composes the path; it creates no directory.
std::filesystem::path Store::DefaultPath() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    if (dataHome && *dataHome) {
        base = dataHome;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home && *home ? home : ".") / ".local" / "share";
    }
    return base / "karvel" / "sample.db";
}

Store::Store(const std::string& path, const StoreOptions& options)
    : db_(path), fastHashing_(options.fastPasswordHashing) {
    // A negative result is a failure; libsodium returns 1 when it was initialised before, so
    // opening a second store in the process is fine.
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
    // A new database file has no tables, and that alone decides between filling and upgrading.
    const bool empty =
        db_.QueryInt("SELECT count(*) FROM sqlite_master WHERE type = 'table'").value_or(0) == 0;
    if (!empty) {
        // A store made before accounts had parents gets them, as a new store has them.
        if (db_.QueryInt("SELECT count(*) FROM pragma_table_info('accounts') WHERE name = 'parent_id'")
                .value_or(0) == 0) {
            // The column and its values belong in one transaction. The test above looks only for
            // the column, so a column committed without its links would never get them on a later
            // opening.
            Transaction transaction(db_);
            db_.Execute(
                "ALTER TABLE accounts ADD COLUMN parent_id INTEGER REFERENCES accounts(id) ON DELETE SET "
                "NULL; "
                "CREATE INDEX accounts_parent ON accounts(parent_id);");
            LinkAccountHierarchy(db_);
            transaction.Commit();
        }
        // Both scripts use IF NOT EXISTS, so they may run at each opening. They come after the
        // step above because the accounts_list index contains parent_id and could not be made in a
        // table without it.
        db_.Execute(kGuidanceSchema);
        db_.Execute(kListIndexes);
        return;
    }
    // Checked before anything is written, so a refused call leaves the database without tables and
    // the next opening can still fill it. An existing store needs no password here.
    if (options.samplePassword.empty())
        throw std::invalid_argument("a new sample store needs the sample users' password");
    // Schema, rows and indexes are committed together. A half-filled store would have tables and
    // be taken for a complete one at the next opening.
    Transaction transaction(db_);
    CreateSchema();
    FillDataSet(options);
    // Made once the rows are in: one sort instead of an index kept in order through every insert.
    db_.Execute(kListIndexes);
    transaction.Commit();
    // Set only on this path and after the commit, so it tells a store made just now from one that
    // was opened.
    created_ = true;
}

// For a database without tables only, and called inside the constructor's transaction. The
// guidance tables come second, as they refer to users and contacts.
void Store::CreateSchema() {
    db_.Execute(kSchema);
    db_.Execute(kGuidanceSchema);
}

// Returns a self-contained text that holds the algorithm, its limits and a random salt beside the
// hash. Verifying therefore needs no settings, and hashes made with fast and with normal limits
// can stand in the same table. Because of the salt, hashing the same password twice gives two
// different texts, so hashes must be verified, never compared.
std::string Store::HashPassword(std::string_view password) const {
    // Large enough for the longest text with its terminating zero, which is what lets the return
    // below build a string from it.
    char hash[crypto_pwhash_STRBYTES];
    const unsigned long long ops =
        fastHashing_ ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    const size_t memory = fastHashing_ ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    // libsodium reports failure here when it cannot get the memory that the limits ask for.
    if (crypto_pwhash_str_alg(hash, password.data(), password.size(), ops, memory,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return hash;
}

// Gives the user's id if the password fits, and nothing for either a wrong password or an unknown
// login, so a caller cannot tell the two apart by the result.
std::optional<int64_t> Store::CheckPassword(std::string_view login, std::string_view password) {
    Statement select = db_.Prepare("SELECT id, password_hash FROM users WHERE login = ?1");
    select.Bind(1, login);
    std::optional<int64_t> user;
    std::string hash;
    if (select.Step()) {
        user = select.Int(0);
        hash = select.Text(1);
    } else {
        // An unknown login costs the same as a known one.
        static const std::string decoy = HashPassword("decoy password");
        hash = decoy;
    }
    const bool matches = crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
    // For an unknown login the user is still empty, so even a password that fits the decoy's hash
    // yields nothing.
    return matches ? user : std::nullopt;
}

// Returns false when no user has the login. Logins are unique, so the update touches one row or
// none.
bool Store::SetPassword(std::string_view login, std::string_view password) {
    Statement update = db_.Prepare("UPDATE users SET password_hash = ?1 WHERE login = ?2");
    update.Bind(1, HashPassword(password)).Bind(2, login).Run();
    return db_.Changes() == 1;
}

// Runs inside the constructor's transaction on freshly made, empty tables, which is why it can
// count on ids that start at 1. The order of the blocks matters twice: later rows refer to earlier
// ones, and the blocks share one generator, so moving a block changes the values of those after
// it.
void Store::FillDataSet(const StoreOptions& options) {
    Random random(0x4B617276656C21ull);

    {
        Statement insert = db_.Prepare(
            "INSERT INTO currencies (code, symbol, std_scale, ext_scale, min_acct_unit, is_euro) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        Statement rate = db_.Prepare(
            "INSERT INTO exchange_rates (from_code, to_code, start_date, rate) VALUES (?1, ?2, ?3, ?4)");
        // All currencies go in before the first rate, since each rate refers to two of them.
        for (const Currency& currency : kCurrencies) {
            insert.Bind(1, currency.code).Bind(2, currency.symbol).Bind(3, int64_t{currency.stdScale});
            insert.Bind(4, int64_t{currency.extScale}).Bind(5, currency.minAcctUnit);
            insert.Bind(6, int64_t{currency.euro ? 1 : 0}).Run();
        }
        // One rate per pair and year; each year the rates drift by a few percent.
        for (int year = 2024; year <= 2026; ++year) {
            // 1.00, 1.02 and 1.04 for the three years.
            const double drift = 1.0 + 0.02 * (year - 2024);
            for (const Currency& from : kCurrencies) {
                for (const Currency& to : kCurrencies) {
                    // A currency has no rate to itself, which leaves 7 * 6 = 42 rates a year.
                    if (from.code == to.code) continue;
                    rate.Bind(1, from.code).Bind(2, to.code).Bind(3, std::to_string(year) + "-01-01");
                    // USD to EUR goes from 0.92 in 2024 to 0.92 * 1.04 = 0.9568 in 2026. Rates
                    // into USD are left out of the drift, so EUR to USD is 1 / 0.92, about 1.087,
                    // in each year.
                    rate.Bind(4, to.perUsd / from.perUsd * (to.code == "USD" ? 1.0 : drift)).Run();
                }
            }
        }
    }
    {
        Statement insert =
            db_.Prepare("INSERT INTO time_zones (name, std_offset_minutes, dst_rule) VALUES (?1, ?2, ?3)");
        for (const TimeZone& zone : kTimeZones) {
            insert.Bind(1, zone.name).Bind(2, int64_t{zone.stdOffset}).Bind(3, zone.rule).Run();
        }
    }
    AddListOfValues(db_, "ACCOUNT_INDUSTRY", kIndustries);
    AddListOfValues(db_, "ACCOUNT_STATUS", kAccountStatuses);
    AddListOfValues(db_, "SALES_STAGE", kStages);
    AddListOfValues(db_, "ACTIVITY_TYPE", kActivityTypes);
    AddListOfValues(db_, "CONTACT_METHOD", kContactMethods);
    {
        // The lists of zones and currencies are taken from the arrays that fill their own tables,
        // so a choice from either list always has its row there.
        std::vector<std::string_view> zones;
        for (const TimeZone& zone : kTimeZones)
            zones.push_back(zone.name);
        AddListOfValues(db_, "TIME_ZONE", zones);
    }
    {
        std::vector<std::string_view> codes;
        for (const Currency& currency : kCurrencies)
            codes.push_back(currency.code);
        AddListOfValues(db_, "CURRENCY", codes);
    }
    {
        const std::array<std::string_view, 3> names = {"Dana Demo", "Alex Rivera", "Sam Okafor"};
        const std::array<std::string_view, 3> zones = {"Central Europe", "Eastern Time (US)", "London"};
        const std::array<std::string_view, 3> currencies = {"EUR", "USD", "GBP"};
        Statement insert = db_.Prepare(
            "INSERT INTO users (login, full_name, password_hash, time_zone, currency_code) "
            "VALUES (?1, ?2, ?3, ?4, ?5)");
        // The three arrays above are read by the index of the login, so a further sample user
        // needs an entry in each. The users get the ids 1, 2, 3 in this order, and accounts are
        // given owners by those numbers. All share one password, but each hash has its own salt.
        for (size_t i = 0; i < std::size(kSampleUsers); ++i) {
            insert.Bind(1, kSampleUsers[i]).Bind(2, names[i]).Bind(3, HashPassword(options.samplePassword));
            insert.Bind(4, zones[i]).Bind(5, currencies[i]).Run();
        }
    }

    // The city of account id is at index id - 1. The contacts and opportunities read it to match
    // their account's phone form, zone and currency. The pointers go into kCities, which lasts as
    // long as the program.
    std::vector<const City*> accountCity;
    {
        Statement insert = db_.Prepare(
            "INSERT INTO accounts (id, name, location, industry, status, main_phone, street, city, "
            "postal_code, "
            "country, currency_code, annual_revenue, created_utc, owner_id) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
        std::set<std::string> names;
        for (int64_t id = 1; id <= options.accounts; ++id) {
            std::string name;
            // Draws again while the name is taken, unless all 8000 combinations are used up. From
            // then on a repeated name is accepted, which the table allows; without that second
            // condition the loop would never end for more than 8000 accounts.
            do {
                name = std::string(random.Pick(kNameStems)) + " " + std::string(random.Pick(kNameTrades)) +
                       " " + std::string(random.Pick(kNameForms));
            } while (!names.insert(name).second && names.size() < kNameStems.size() * kNameTrades.size() * 8);
            const City& city = kCities[static_cast<size_t>(random.Below(static_cast<int>(kCities.size())))];
            accountCity.push_back(&city);
            // 50,000 to 50,000,000 in steps of 10,000, in the account's own currency.
            const double revenue = static_cast<double>(random.Between(5, 5000)) * 10000.0;
            insert.Bind(1, id).Bind(2, name).Bind(3, city.name).Bind(4, random.Pick(kIndustries));
            insert.Bind(5, random.Pick(kAccountStatuses)).Bind(6, PhoneNumber(random, city));
            insert.Bind(7, std::to_string(random.Between(1, 240)) + " " + std::string(random.Pick(kStreets)));
            insert.Bind(8, city.name).Bind(9, PostalCode(random, city)).Bind(10, city.country);
            insert.Bind(11, city.currency).Bind(12, revenue);
            // Created on one of 900 days, 2024-01-01 to 2026-06-18, and owned by one of the three
            // sample users.
            insert.Bind(13, DateTimeFromMinutes(random, 0, 900)).Bind(14, int64_t{1 + random.Below(3)}).Run();
        }
    }
    // The insert above leaves parent_id out; the links can be set once all accounts are in.
    LinkAccountHierarchy(db_);
    // The account of contact id is at index id - 1; the activities need it to name a contact
    // together with that contact's account.
    std::vector<int64_t> contactAccount;
    {
        Statement insert = db_.Prepare(
            "INSERT INTO contacts (id, account_id, first_name, last_name, job_title, email, work_phone, "
            "time_zone, birth_date, notes, do_not_call, preferred_contact, last_met, next_call_utc, "
            "discount, "
            "budget, budget_currency, profile_html) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)");
        // The profile's values draw from their own sequence, so the rest of the data set stays as it was
        // before contacts had profiles.
        Random profile(0x50726F66696C65ull);
        for (int64_t id = 1; id <= options.contacts; ++id) {
            // Every account gets one contact first; the rest fall where they may.
            const int64_t account =
                id <= options.accounts ? id : 1 + random.Below(std::max(1, options.accounts));
            contactAccount.push_back(account);
            const City& city = *accountCity[static_cast<size_t>(account - 1)];
            const std::string_view first = random.Pick(kFirstNames);
            const std::string_view last = random.Pick(kLastNames);
            // The id in the address keeps it unique when two contacts share both names.
            std::string email =
                std::string(first) + "." + std::string(last) + std::to_string(id) + "@example.com";
            // The cast to unsigned char is needed because tolower is undefined for negative
            // values, which a plain char may hold.
            for (char& c : email)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            insert.Bind(1, id).Bind(2, account).Bind(3, first).Bind(4, last).Bind(5, random.Pick(kJobTitles));
            insert.Bind(6, email).Bind(7, PhoneNumber(random, city)).Bind(8, city.timeZone);
            // Born 1960 to 2000: days counted back from 2024-01-01 are not representable, so count
            // forward from a base date in the same calendar and shift the year.
            std::string birth = DateFromDay(random.Below(365 * 3));
            birth.replace(0, 4, std::to_string(1960 + random.Below(40)));
            if (birth.substr(5) == "02-29") birth.replace(8, 2, "28");
            // From here on the values come from the profile generator, except the phone, names and
            // birth date already drawn above; a new profile column should draw from it too.
            insert.Bind(9, birth).Bind(10, profile.Pick(kContactNotes));
            insert.Bind(11, int64_t{profile.Below(5) == 0}).Bind(12, profile.Pick(kContactMethods));
            // The last meeting falls on days 0 to 899 and the next call on days 1000 to 1119, that
            // is 2026-09-27 to 2027-01-24, so the call always comes after the meeting.
            insert.Bind(13, DateTimeFromMinutes(profile, 0, 900));
            insert.Bind(14, DateTimeFromMinutes(profile, 1000, 120));
            // 0 to 10 in steps of a half.
            insert.Bind(15, static_cast<double>(profile.Below(21)) / 2.0);
            insert.Bind(16, static_cast<double>(profile.Between(1, 200)) * 250.0).Bind(17, city.currency);
            insert.Bind(18, "<p>Works with us since " + std::to_string(2010 + profile.Below(14)) + ".</p>")
                .Run();
        }
    }
    {
        Statement insert = db_.Prepare(
            "INSERT INTO opportunities (account_id, name, stage, amount, currency_code, close_date, "
            "probability) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        // Two and a half opportunities per account, rounded down: 25 accounts give 62.
        const int count = options.accounts * 5 / 2;
        for (int i = 0; i < count; ++i) {
            const int64_t account = 1 + random.Below(std::max(1, options.accounts));
            const City& city = *accountCity[static_cast<size_t>(account - 1)];
            const int stage = random.Below(static_cast<int>(kStages.size()));
            // 5,000 to 1,000,000 in steps of 500, with a drawn fraction of up to 0.99. Yen amounts
            // stay whole, as that currency has a standard scale of 0.
            const double amount =
                static_cast<double>(random.Between(10, 2000)) * 500.0 +
                (city.currency == "JPY" ? 0.0 : static_cast<double>(random.Below(100)) / 100.0);
            insert.Bind(1, account)
                .Bind(2, std::string(random.Pick(kNameTrades)) + " deal " + std::to_string(i + 1));
            insert.Bind(3, kStages[static_cast<size_t>(stage)]).Bind(4, amount).Bind(5, city.currency);
            insert.Bind(6, DateFromDay(random.Below(365 * 3)));
            // The same index chose the stage, so the probability fits it.
            insert.Bind(7, int64_t{kStageProbability[static_cast<size_t>(stage)]}).Run();
        }
    }
    {
        Statement insert = db_.Prepare(
            "INSERT INTO activities (account_id, contact_id, type, description, due_utc, done) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        // Two activities for every five contacts, rounded down. Without contacts there is nobody
        // to draw, and the loop does not run.
        const int count = options.contacts * 2 / 5;
        for (int i = 0; i < count && !contactAccount.empty(); ++i) {
            const size_t contact = static_cast<size_t>(random.Below(static_cast<int>(contactAccount.size())));
            const std::string_view type = random.Pick(kActivityTypes);
            // The account is looked up from the drawn contact instead of being drawn itself, so
            // the two columns of an activity agree. The index plus one is the contact's id.
            insert.Bind(1, contactAccount[contact]).Bind(2, static_cast<int64_t>(contact + 1)).Bind(3, type);
            insert.Bind(4, std::string(type) + " about the next order");
            // Due between 2024-10-27 and 2026-09-26; about one in three is done.
            insert.Bind(5, DateTimeFromMinutes(random, 300, 700))
                .Bind(6, int64_t{random.Below(3) == 0})
                .Run();
        }
    }
    {
        // Each user finds the revenue report of the night before the data set was made among the reports
        // generated for them, the revenues compared in the user's currency at that day's rates.
        std::vector<std::pair<int64_t, std::string>> users;
        Statement select = db_.Prepare("SELECT id, currency_code FROM users ORDER BY id");
        // The users are read to the end before the first report is made, so the query is not still
        // stepping while the reports are computed and inserted. This block comes last because a
        // report needs the finished accounts and exchange rates.
        while (select.Step())
            users.emplace_back(select.Int(0), select.Text(1));
        Statement insert = db_.Prepare(
            "INSERT INTO generated_reports (user_id, report, file_name, content, generated_utc) "
            "VALUES (?1, ?2, 'account-revenue.csv', ?3, '2026-01-05 06:00:00')");
        for (const auto& [user, currency] : users) {
            insert.Bind(1, user).Bind(2, kRevenueReportName);
            // The latest rates in the data set that start on or before this day are those of
            // 2026-01-01.
            insert.BindBlob(3, RevenueReportCsv(db_, currency, "2026-01-05")).Run();
        }
    }
}

}  // namespace sample
