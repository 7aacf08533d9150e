// The records of a tree applet as the tree control's update stream. The tree holds the records at the top
// (no parent) and, under each record the user expanded, its children, each level ordered by its label. A
// record with children shows an expand button: a placeholder child that the records replace when the user
// opens it. The control names items by outline position ("2.5.1"); the engine keeps no copy of the tree
// but finds the record of a position again by walking the same ordered levels.
#include "platform/base/text.h"
#include "webengine/sample/sample_application_impl.h"
#include "webengine/sample/sample_internal.h"

namespace sample {

namespace {

// Deep enough for any hierarchy of the sample's data; a longer position is refused before any query.
constexpr size_t kMaxDepth = 32;

// Item types of the tree control: a placeholder, a node with children, a leaf.
constexpr char16_t kPlaceholder[] = u"0";
constexpr char16_t kFolder[] = u"1";
constexpr char16_t kLeaf[] = u"2";

// One record of the stream: its length in characters, a blank, the record.
void AppendRecord(std::u16string& stream, std::u16string_view record) {
    stream += Number(static_cast<int64_t>(record.size()));
    stream += u' ';
    stream += record;
}

// The item text: a line of its own, whatever the record holds.
std::u16string ItemText(const std::string& label) {
    std::u16string text = U16(label);
    for (char16_t& c : text) {
        if (c == u'\r' || c == u'\n' || c == u'\t') c = u' ';
    }
    return text;
}

}  // namespace

TreeData::TreeData(Database& db, const BusCompDef& busComp, const AppletDef& applet)
    : db_(db), busComp_(busComp) {
    label_ = busComp.FindField(applet.controls.front().field)->column;
    parent_ = busComp.FindField(applet.parentField)->column;
}

std::vector<TreeData::Node> TreeData::Children(std::optional<int64_t> parent) const {
    // The columns come from the definition files, never from a request.
    const std::string& table = busComp_.table;
    Statement select =
        db_.Prepare("SELECT n.id, n." + label_ + ", EXISTS (SELECT 1 FROM " + table + " c WHERE c." +
                    parent_ + " = n.id) FROM " + busComp_.From("n") + " WHERE " +
                    (parent ? "n." + parent_ + " = ?1" : "n." + parent_ + " IS NULL") + " ORDER BY n." +
                    label_ + ", n.id");
    if (parent) select.Bind(1, *parent);
    std::vector<Node> nodes;
    while (select.Step())
        nodes.push_back({select.Int(0), select.Text(1), select.Int(2) != 0});
    return nodes;
}

std::vector<int64_t> TreeData::Path(std::u16string_view position) const {
    std::vector<int64_t> path;
    std::optional<int64_t> parent;
    size_t start = 0;
    while (true) {
        const size_t dot = position.find(u'.', start);
        const std::u16string_view part =
            position.substr(start, dot == std::u16string_view::npos ? dot : dot - start);
        const std::optional<int64_t> index =
            part.empty() || part.size() > 6 ? std::nullopt : platform::ParseInt64(part);
        if (!index || *index < 1 || path.size() == kMaxDepth)
            throw RequestError("SampleErrNoSuchTreeItem", "The tree has no item \"" + U8(position) + "\".");
        const std::vector<Node> level = Children(parent);
        if (*index > static_cast<int64_t>(level.size()))
            throw RequestError("SampleErrNoSuchTreeItem", "The tree has no item \"" + U8(position) + "\".");
        parent = level[static_cast<size_t>(*index - 1)].id;
        path.push_back(*parent);
        if (dot == std::u16string_view::npos) return path;
        start = dot + 1;
    }
}

std::u16string TreeData::TopPage() const {
    std::u16string stream;
    AppendRecord(stream, u"da");
    int64_t place = 0;
    for (const Node& node : Children(std::nullopt)) {
        ++place;
        if (place == 1) {
            // The first top item is the tree's root, from which the control counts its positions: a folder,
            // as only a root can be. The cursor stays on it for its placeholder.
            AppendRecord(stream, u"sr |" + ItemText(node.label));
        } else {
            // The others go in at the top level (with the cursor on no item), a folder when they hold
            // children and a leaf when not; the cursor goes onto a folder for its placeholder.
            AppendRecord(stream, u"up 1");
            AppendRecord(stream, u"ad " + std::u16string(node.hasChildren ? kFolder : kLeaf) + u" 0 |" +
                                     ItemText(node.label));
            if (node.hasChildren) AppendRecord(stream, u"po " + Number(place));
        }
        if (node.hasChildren) AppendRecord(stream, std::u16string(u"ad ") + kPlaceholder + u" 0 |");
    }
    return stream;
}

std::u16string TreeData::ExpandPage(std::u16string_view position) const {
    const int64_t id = Path(position).back();
    std::u16string stream;
    // Deleting the children leaves the cursor on the item.
    AppendRecord(stream, u"dc " + std::u16string(position));
    for (const Node& node : Children(id)) {
        AppendRecord(stream, u"ad " + std::u16string(node.hasChildren ? kFolder : kLeaf) + u" 0 |" +
                                 ItemText(node.label));
        if (node.hasChildren) {
            AppendRecord(stream, u"dn 1");
            AppendRecord(stream, std::u16string(u"ad ") + kPlaceholder + u" 0 |");
            AppendRecord(stream, u"up 1");
        }
    }
    AppendRecord(stream, u"ex 1");
    return stream;
}

int64_t TreeData::RecordAt(std::u16string_view position) const { return Path(position).back(); }

// An item event of a tree applet on the item at "ZORTreeItem". The tree shows every record of a level
// at once, so it has no pages to turn.
void SampleApplication::Impl::TreeMethod(const Request& request, std::u16string_view method,
                                         const AppletDef& applet, BusCompState& busComp, BusData& data,
                                         Notifications& notes) {
    const TreeData tree(store.db(), *busComp.def, applet);
    const std::u16string position = request.Form(u"ZORTreeItem");
    if (method == u"ExpandTreeItem") {
        CKXAxPropertySet& note = notes.Add(busComp, u"g");
        note.SetProperty(u"type", u"GetPage");
        note.SetProperty(u"ArgsArray", EncodeList({applet.name, "1", "1", U8(tree.ExpandPage(position))}));
    } else if (method == u"SelectTreeItem") {
        // The record becomes the component's one record, so that the applets beside the tree show it.
        const std::map<int, std::string> criteria = {{0, "=" + std::to_string(tree.RecordAt(position))}};
        data.ExecuteQuery(busComp, criteria, "", "", notes);
    } else {
        // The control closes the item itself; the engine only checks that it is there.
        (void)tree.RecordAt(position);
    }
}

}  // namespace sample
