#include "platform/kernel/file_mapping.h"

#include <typeindex>

#include "platform/kernel/last_error.h"
#include "platform/kernel/object_names.h"

namespace platform {

std::shared_ptr<FileMapping> FileMapping::Create(std::u16string_view name, size_t size) {
    if (size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto make = [size] { return std::static_pointer_cast<void>(std::make_shared<FileMapping>(Key{}, size)); };
    if (name.empty()) {
        SetLastError(ERROR_SUCCESS);
        return std::static_pointer_cast<FileMapping>(make());
    }
    detail::NamedObject found = detail::FindOrCreateNamed(name, typeid(FileMapping), make);
    detail::SetLastErrorFor(found.lookup);
    return std::static_pointer_cast<FileMapping>(found.object);
}

std::shared_ptr<FileMapping> FileMapping::Open(std::u16string_view name) {
    detail::NamedObject found = detail::FindOrCreateNamed(name, typeid(FileMapping), nullptr);
    if (!found.object) detail::SetLastErrorFor(found.lookup);
    return std::static_pointer_cast<FileMapping>(found.object);
}

}  // namespace platform
