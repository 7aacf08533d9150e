/*
 * Keeps each picture's text under its field value and copies it out on lookup, writing to the
 * caller's string only when an entry was found.
 */
#include "app/axiconmap.h"

void CKXAxIconMap::AddIcon(std::u16string_view value, std::u16string_view icon) {
    m_iconMap.Set(value, Entry{std::u16string(value), std::u16string(icon)});
}

bool CKXAxIconMap::GetIcon(std::u16string_view value, std::u16string& icon) const {
    if (const Entry* entry = m_iconMap.Find(value)) {
        icon = entry->m_icon;
        return true;
    }
    // "Default" is an ordinary entry, added through AddIcon like the others, so a map without one
    // has no fallback.
    return GetDefaultIcon(icon);
}

bool CKXAxIconMap::GetDefaultIcon(std::u16string& icon) const {
    const Entry* entry = m_iconMap.Find(kDefaultValue);
    if (!entry) return false;
    icon = entry->m_icon;
    return true;
}

void CKXAxHierBitmapMap::AddBitmap(std::u16string_view value, std::u16string_view bitmap) {
    m_bitmapMap.Set(value, Entry{std::u16string(value), std::u16string(bitmap)});
}

bool CKXAxHierBitmapMap::GetBitmap(std::u16string_view value, std::u16string& bitmap) const {
    const Entry* entry = m_bitmapMap.Find(value);
    if (!entry) return false;
    bitmap = entry->m_bitmap;
    return true;
}
