#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

#include <gtest/gtest.h>

namespace ZOLTMIR {
namespace {

TEST(VectorStorage, EmptyStorageHasAnAddressAndCopiesToEmpty) {
    auto storage = VectorStorage<float>::uninitialized(0);
    EXPECT_EQ(storage->count(), 0);
    EXPECT_NE(storage->data(), nullptr);
    auto copy = storage->copy();
    EXPECT_EQ(copy->count(), 0);
    EXPECT_NE(copy.get(), storage.get());
}
}
}
