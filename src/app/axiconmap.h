// Icon maps: how the web engine wants field values shown as pictures. An icon map names the icon of each
// value, with the entry "Default" for values it does not list; a hierarchy-bitmap map names the node
// pictures of hierarchical lists and trees, without a default. The application keeps both by name, and
// controls and applets look up the map their own object info names. Icons and bitmaps are the texts the
// web engine sent; the controls interpret them.
#pragma once

#include <string>
#include <string_view>

#include "foundation/axpropmap.h"

class CKXAxIconMap {
public:
    // The value of the entry that stands for every value the map does not list.
    static constexpr std::u16string_view kDefaultValue = u"Default";

    explicit CKXAxIconMap(std::u16string_view name) : m_name(name) {}
    virtual ~CKXAxIconMap() = default;

    const std::u16string& GetName() const { return m_name; }

    // Adds the value's entry, or replaces the icon of the entry it has.
    void AddIcon(std::u16string_view value, std::u16string_view icon);
    // The value's icon, else the default icon; false, with `icon` untouched, when there is neither.
    bool GetIcon(std::u16string_view value, std::u16string& icon) const;
    bool GetDefaultIcon(std::u16string& icon) const;

private:
    struct Entry {
        std::u16string m_value;
        std::u16string m_icon;
    };

    std::u16string m_name;
    CKXAxPropertyMap<Entry> m_iconMap;
};

class CKXAxHierBitmapMap {
public:
    explicit CKXAxHierBitmapMap(std::u16string_view name) : m_name(name) {}
    virtual ~CKXAxHierBitmapMap() = default;

    const std::u16string& GetName() const { return m_name; }

    void AddBitmap(std::u16string_view value, std::u16string_view bitmap);
    // The value's bitmap; false, with `bitmap` untouched, when the map does not list the value.
    bool GetBitmap(std::u16string_view value, std::u16string& bitmap) const;

private:
    struct Entry {
        std::u16string m_value;
        std::u16string m_bitmap;
    };

    std::u16string m_name;
    CKXAxPropertyMap<Entry> m_bitmapMap;
};
