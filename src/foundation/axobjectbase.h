// CKXAxObjectBase: the common base of every client object (the application, views, applets, controls,
// business objects and components, services). It holds the object's name and application, creates the
// object's script face on first request and detaches it when the object dies, and keeps the list of
// pending errors that the object shows to the user through the application.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/typelib/ikxcoobjectinternal.h"
#include "platform/base/hresult.h"
#include "platform/com/com_ptr.h"
#include "platform/com/guid.h"

// What a client object needs of its application: the alert that shows its errors and the localised texts
// of the application's locale. The application object implements it; it is also what a script face is
// bound to as its parent.
class IAxObjectBaseHost {
public:
    virtual ~IAxObjectBaseHost() = default;

    // CKXAxApp::AlertMessage: shows the text in the system's message box (type 0 is a plain box; the
    // exclamation icon is added) and answers the button pressed.
    virtual int AlertMessage(std::u16string_view text, int type) = 0;
    // Whether the application has its locale object yet (CKXAxApp::GetLocale succeeds).
    virtual bool HasLocale() = 0;
    // IAxLocale::GetLocalString of the application's locale: the localised text of `key`, empty when the
    // locale has none.
    virtual HRESULT GetLocalString(std::u16string_view key, std::u16string& text) = 0;
};

class CKXAxObjectBase {
public:
    explicit CKXAxObjectBase(IAxObjectBaseHost* application);
    virtual ~CKXAxObjectBase();
    CKXAxObjectBase(const CKXAxObjectBase&) = delete;
    CKXAxObjectBase& operator=(const CKXAxObjectBase&) = delete;

    // ----- Virtual operations -----

    // Applets answer true when they have a parent applet.
    virtual bool HasParent() { return false; }
    // Shows the pending errors through the application's alert, numbered "[n] " when there are several
    // (an error with the code 8126615 is shown alone), writes them to the trace and clears the list.
    virtual void ProcessError();

    // ----- Name and face -----

    std::u16string GetName() const { return m_name; }
    // The name escaped for a script string literal in double quotes; computed once, then kept.
    const std::u16string& GetJSEscapedName();
    IAxObjectBaseHost* GetApp() const { return m_pApp; }
    // The script face with a reference for the caller, created and bound to this object on first use.
    // A face that cannot be made or bound is reported and its failure answered; an object that makes no
    // face answers success with none.
    HRESULT GetCOMObject(IKXCoObjectInternal** face);

    // ----- The script-face factory -----

    // The faces live in a layer above the client objects that make them, so the module, which knows every
    // class from its object map, installs here the one maker of the faces, before any application exists.
    // The maker makes an unbound face of the class and queries it for the interface asked for
    // (REGDB_E_CLASSNOTREG for a class it does not make). Answers the maker installed before.
    using FaceCreator = std::function<HRESULT(const IID& iid, void** face)>;
    using FaceMaker = std::function<HRESULT(const CLSID& clsid, const IID& iid, void** face)>;
    static FaceMaker SetScriptFaceMaker(FaceMaker make);

    // ----- Errors (newest first) -----

    // Adds (code, text) at the end when `append` is set or the list is empty, else at the front; false
    // for an empty code.
    bool AddError(std::u16string_view code, std::u16string_view text, bool append);
    // The code's localised text with its parameter goes to the front; on an empty list it sets the status
    // instead, so "OK" adds nothing. False for an empty code.
    bool AddErrorMsg(std::u16string_view code, std::u16string_view parameter);
    // Clears the list, then adds the status's error unless it is exactly "OK".
    bool SetStatus(std::u16string_view status, std::u16string_view parameter);
    void InsertError(std::u16string_view code, std::u16string_view parameter);
    // The code's localised text: "%1" replaced by the parameter; the code itself when the locale has no
    // text for it; empty without a locale.
    std::u16string FormatErrorText(std::u16string_view code, std::u16string_view parameter) const;
    // Replaces the list with copies of the other object's entries.
    bool CopyErrors(const CKXAxObjectBase* other);
    void ClearErrors();
    size_t GetErrorCount() const { return m_errors.size(); }
    // The code or text at `index`; empty at or beyond the end (a negative index is beyond it).
    std::u16string GetErrorCode(int index) const;
    std::u16string GetErrorMsg(int index) const;

protected:
    // Creates the object's script face; every client object class makes its own.
    virtual HRESULT CreateCOMObject(IKXCoObjectInternal** face) = 0;
    // An unbound face of the class through its installed creator; REGDB_E_CLASSNOTREG when the class has
    // none.
    static HRESULT CreateScriptFace(const CLSID& clsid, IKXCoObjectInternal** face);

    // Keeps a face that existed before its client object (the application's, which its face creates);
    // null lets go of the face kept.
    void SetCOMObject(IKXCoObjectInternal* face) { m_spCOMObject = face; }

    // While above 0, the error list is frozen: changes and ProcessError do nothing and report success.
    bool ErrorsSuppressed() const { return m_suppressErrorCount > 0; }

    std::u16string m_name;
    // An interface the derived object keeps; released with the object.
    platform::ComPtr<IUnknown> m_spInterface;
    int32_t m_suppressErrorCount = 0;

private:
    struct ErrorEntry {
        std::u16string code;
        std::u16string text;
    };

    IAxObjectBaseHost* m_pApp;
    platform::ComPtr<IKXCoObjectInternal> m_spCOMObject;
    std::vector<ErrorEntry> m_errors;
    std::u16string m_jsEscapedName;
};

// Makes the faces of one class with `create` for the life of a scope, the maker installed before making
// the others', and puts that maker back at its end (tests).
class ScopedScriptFaceCreator {
public:
    ScopedScriptFaceCreator(const CLSID& clsid, CKXAxObjectBase::FaceCreator create);
    ~ScopedScriptFaceCreator();
    ScopedScriptFaceCreator(const ScopedScriptFaceCreator&) = delete;
    ScopedScriptFaceCreator& operator=(const ScopedScriptFaceCreator&) = delete;

private:
    std::shared_ptr<CKXAxObjectBase::FaceMaker> previous_;
};
