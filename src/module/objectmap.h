// The module's one table of classes. Its first rows are the object map: the COM classes that outside code
// can ask the module for by CLSID, in their order, each with what its registry script writes, the
// interface its instances answer and its creator. A class that only the framework creates says so in its
// row: it is registered all the same but has no class object. Every other row of the map has a creator,
// which makes DllGetClassObject serve it, and so CoCreateInstance through the registry. The rows after the
// map are the classes the framework alone makes and nobody registers. A row marked as a script face gives
// the client objects the faces of its class (CKXAxObjectBase's face maker).
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "platform/com/class_factory.h"
#include "platform/com/com_ptr.h"
#include "platform/com/guid.h"

// The module's identity in the registry.
inline constexpr GUID kKarvelAppId = platform::MakeGuid("{1C2818CF-58E3-416C-A16A-2FB2F2EDEC3B}");
inline constexpr std::u16string_view kKarvelTypeLibName = u"KarvelAxClientLib";

// The keys of an ActiveX control that a class's script writes under its CLSID key.
struct ControlKeys {
    enum class Kind : uint8_t {
        None,
        Control,               // Control, Insertable when set, ToolboxBitmap32, MiscStatus and Version
        MiscStatusAndVersion,  // the detection control: no Control key and no bitmap
        VersionOnly,
    };
    Kind kind = Kind::None;
    bool insertable = false;
    uint16_t bitmapId = 0;
    // The text of MiscStatus\1: the class's status as "%OLEMISC%" (replaced by oleMisc) or written out.
    std::u16string_view miscStatus;
    uint32_t oleMisc = 0;
    bool version = true;
};

// Who makes a class's instances.
enum class Creation : uint8_t {
    ByClassObject,  // anyone, through the class object: the row has a creator
    FrameworkOnly,  // only the framework, which hands the objects to script: no class object
    InsideOnly,     // only the framework, by its creator: neither registered nor served
};

struct ObjectMapEntry {
    std::u16string_view className;
    CLSID clsid;
    std::u16string_view progId;
    uint16_t scriptId;  // the registry script's resource id
    std::u16string_view description;
    bool appId;  // the CLSID key gets the value AppID
    ControlKeys control;
    const IID* primaryInterface;  // the coclass's default interface, which every instance answers
    platform::InstanceCreator create;
    Creation creation = Creation::ByClassObject;
    bool scriptFace = false;  // the class is the script face client objects make of it
};

// The object map: the classes the module registers and serves.
std::span<const ObjectMapEntry> KarvelObjectMap();
// Every class of the module's table: the object map, then the classes made only inside.
std::span<const ObjectMapEntry> KarvelClasses();
// The unbound script face of a class the table marks as one, queried for `iid` (CKXAxObjectBase's face
// maker); REGDB_E_CLASSNOTREG for any other class.
HRESULT MakeScriptFace(const CLSID& clsid, const IID& iid, void** face);

// The class objects of an object map, each created at its first request and kept from then on.
class ClassObjects {
public:
    explicit ClassObjects(std::span<const ObjectMapEntry> map);

    // The class object of `clsid` queried for `iid`; CLASS_E_CLASSNOTAVAILABLE for a CLSID that is not in
    // the map, that only the framework creates, or whose entry has no creator.
    HRESULT Get(const CLSID& clsid, const IID& iid, void** object);

private:
    std::span<const ObjectMapEntry> map_;
    std::mutex mutex_;
    std::vector<platform::ComPtr<IClassFactory>> factories_;  // by map position
};
