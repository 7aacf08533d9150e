#include <gtest/gtest.h>

#include "lists/listctrl.h"

TEST(ListContent, Smoke) {
    platform::ComPtr<CKXBriskList> list;
    ASSERT_EQ(S_OK, platform::CreateComObject(&list));
}
