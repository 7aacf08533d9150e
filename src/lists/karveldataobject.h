// CKXKarvelDataObj: the data object of a drag out of a list applet. It offers the bookmarked records as
// text (their URLs, one a line), as internet-shortcut files for the shell (a group descriptor naming one
// ".url" file per record and each file's contents) and, for another list applet, as the private
// "CF_KARVEL" text of the dragging applet. The list applet fills it before it hands it to its list's
// SetDataObject.
#pragma once

#include <string>
#include <string_view>

#include "foundation/kxatlcoll.h"
#include "lists/dataobj.h"
#include "platform/com/com_object.h"

// The registered formats of a drag out of a list.
inline constexpr std::u16string_view KXCF_KARVELDATAFORMAT = u"CF_KARVEL";

class CKXKarvelDataObj final : public platform::ComObject<CKXKarvelDataObj, CKXDataObject> {
public:
    CKXKarvelDataObj();
    ~CKXKarvelDataObj() override;

    // `text` is a property set: "Bookmarks" (a string array of one URL per record, replacing the ones
    // held) and "AppletTitle". The shortcut files also name the installation's icon when the registry
    // says where the controls were installed.
    virtual HRESULT OnDropBookmarks(std::u16string_view text);
    // The private text another list applet receives (the applet's name and the row id joined by "::").
    virtual HRESULT SetKarvelFormat(std::u16string_view text);

    const CKXAtlStringArray& Bookmarks() const { return m_bookmarks; }

protected:
    HRESULT OnGetData(FORMATETC* format, STGMEDIUM* medium) override;

private:
    HRESULT OnGetText(const FORMATETC& format, STGMEDIUM& medium) const;
    HRESULT OnGetUnicodeText(const FORMATETC& format, STGMEDIUM& medium) const;
    HRESULT OnGetFileDescriptor(bool wide, STGMEDIUM& medium) const;
    HRESULT OnGetFileContents(const FORMATETC& format, STGMEDIUM& medium) const;
    HRESULT OnGetKarvelFormat(STGMEDIUM& medium) const;
    HRESULT OnGetPreferredDropEffect(STGMEDIUM& medium) const;

    // The shortcut lines in the ANSI code page, as they follow every shortcut file's persisted form.
    std::string ShortcutLines() const;
    // The file name of bookmark `index`: "<title> (<row id>).url", safe as a file name.
    std::u16string FileName(size_t index) const;

    CKXAtlStringArray m_bookmarks;
    std::u16string m_appletTitle;
    std::u16string m_shortcutLines;
    std::u16string m_privateText;
    uint32_t m_cfFileDescriptorA = 0;
    uint32_t m_cfFileDescriptorW = 0;
    uint32_t m_cfFileContents = 0;
    uint32_t m_cfKarvel = 0;
    uint32_t m_cfPreferredDropEffect = 0;
};
