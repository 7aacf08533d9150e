// Reading helpers for the property-set tests.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "foundation/axprops.h"

namespace testsupport {

// Property names in enumeration order.
inline std::vector<std::u16string> PropertyNames(const CKXAxPropertySet& set) {
    std::vector<std::u16string> names;
    std::u16string name;
    std::u16string value;
    CKXAxPropertySet::Position position;
    for (bool first = true; set.GetNextProperty(first, name, value, position); first = false)
        names.push_back(name);
    return names;
}

inline std::map<std::u16string, std::u16string> Properties(const CKXAxPropertySet& set) {
    std::map<std::u16string, std::u16string> properties;
    std::u16string name;
    std::u16string value;
    CKXAxPropertySet::Position position;
    for (bool first = true; set.GetNextProperty(first, name, value, position); first = false) {
        properties[name] = value;
    }
    return properties;
}

// Same types, values, properties (in any order) and children, all the way down.
inline bool SameTree(const CKXAxPropertySet& a, const CKXAxPropertySet& b) {
    if (a.GetType() != b.GetType() || a.GetValue() != b.GetValue() || Properties(a) != Properties(b) ||
        a.GetChildCount() != b.GetChildCount()) {
        return false;
    }
    for (int i = 0; i < a.GetChildCount(); ++i) {
        if (!SameTree(*a.GetConstChild(i), *b.GetConstChild(i))) return false;
    }
    return true;
}

inline bool IsEmptySet(const CKXAxPropertySet& set) {
    return set.GetType().empty() && set.GetValue().empty() && set.GetPropertyCount() == 0 &&
           set.GetChildCount() == 0;
}

}  // namespace testsupport
