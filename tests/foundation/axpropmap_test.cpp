/*
 * Pins down the enumeration order and the bucket count of CKXAxPropertyMap, both of which callers
 * can observe. A name's hash picks its bucket, buckets are walked in rising order, and a new name
 * goes to the front of its chain; rebuilding or copying inserts the entries again in that order
 * and so reverses chains. The first tests check these rules and the growth and shrink limits with
 * fixed numbers. The last one runs random changes on real maps and on ModelMap, a plain
 * restatement of the rules, and compares them after each step.
 */
#include "foundation/axpropmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Map = CKXAxPropertyMap<std::u16string>;

// Collects names in iteration order, which lets the tests compare order and content at once.
std::vector<std::u16string> Keys(const Map& map) {
    std::vector<std::u16string> keys;
    for (const auto& entry : map)
        keys.push_back(entry.Key());
    return keys;
}

// Adds a single code unit and not decimal digits, so 10 gives "p:" and large numbers still give
// distinct names. Neighbouring numbers have neighbouring hashes and fall into neighbouring
// buckets.
std::u16string Name(int i) { return u"p" + std::u16string(1, static_cast<char16_t>(u'0' + i)); }

// Names whose hash lands in the given bucket of `buckets` buckets.
std::vector<std::u16string> NamesInBucket(size_t bucket, size_t buckets, int count) {
    std::vector<std::u16string> names;
    for (int i = 0; static_cast<int>(names.size()) < count; ++i) {
        // The second letter changes fastest: 1 gives "kba" and 27 gives "kbb".
        std::u16string name = u"k" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) +
                              std::u16string(1, static_cast<char16_t>(u'a' + i / 26));
        if (propmap_detail::HashName(name) % buckets == bucket) names.push_back(name);
    }
    return names;
}

TEST(PropertyMap, HashIsTimes33PlusCodeUnit) {
    EXPECT_EQ(0u, propmap_detail::HashName(u""));
    EXPECT_EQ(u'I' * 33u + u'D', propmap_detail::HashName(u"ID"));
    EXPECT_EQ(16u, propmap_detail::HashName(u"Status") % 17);
    // ID and Result share bucket 12 of 17 while Status is in 16. The order expected by other tests
    // rests on this collision.
    EXPECT_EQ(12u, propmap_detail::HashName(u"ID") % 17);
    EXPECT_EQ(12u, propmap_detail::HashName(u"Result") % 17);
}

TEST(PropertyMap, PicksTheFirstTableSizeForTheOptimalLoad) {
    struct Case {
        size_t count;
        size_t buckets;
    };
    // The results fit a count divided by 0.75, rounded down and raised to the next table size: 14
    // gives 18 and so 23, 40 gives 53 exactly, 41 gives 54 and so 67. In the last row 13316090 is
    // past the largest table size and is used as it is.
    const Case cases[] = {{0, 17},
                          {13, 17},
                          {14, 23},
                          {39, 53},
                          {40, 53},
                          {41, 67},
                          {120, 163},
                          {9987067, 13316089},
                          {9987068, 13316090}};
    for (const Case& c : cases)
        EXPECT_EQ(c.buckets, propmap_detail::PickBucketCount(c.count)) << c.count;
}

TEST(PropertyMap, NewNameGoesToTheFrontAndReplacingKeepsThePlace) {
    Map map;
    map.Set(u"Status", u"Completed");
    map.Set(u"ID", u"7");
    map.Set(u"Result", u"OK");
    // Result was added after ID to the same chain and stands before it; Status follows because its
    // bucket is higher, although it was added first.
    EXPECT_EQ((std::vector<std::u16string>{u"Result", u"ID", u"Status"}), Keys(map));
    map.Set(u"ID", u"8");
    EXPECT_EQ((std::vector<std::u16string>{u"Result", u"ID", u"Status"}), Keys(map));
    EXPECT_EQ(u"8", *map.Find(u"ID"));
    // Names are compared with their case.
    EXPECT_EQ(nullptr, map.Find(u"id"));
    EXPECT_EQ(3u, map.GetCount());
}

TEST(PropertyMap, CopyReversesEachChainAndKeepsTheBucketCount) {
    Map map;
    for (int i = 0; i < 39; ++i)
        map.Set(Name(i), u"v");
    ASSERT_EQ(53u, map.GetBucketCount());
    Map copy(map);
    EXPECT_EQ(53u, copy.GetBucketCount());
    // Reversing a chain twice restores it, so the second copy must match the first map.
    Map copyOfCopy(copy);
    EXPECT_EQ(Keys(map), Keys(copyOfCopy));

    // Within a bucket the copy comes out reversed; buckets keep their order.
    Map chain;
    // Three entries are far below the growth limit, so the map stays at 17 buckets and the names
    // really share a chain.
    const auto names = NamesInBucket(3, 17, 3);
    for (const auto& name : names)
        chain.Set(name, u"");
    EXPECT_EQ((std::vector<std::u16string>{names[2], names[1], names[0]}), Keys(chain));
    EXPECT_EQ(names, Keys(Map(chain)));
}

TEST(PropertyMap, GrowsAtThe39thEntryTo53BucketsReversingSharedChains) {
    Map map;
    // Two names that share a bucket both at 17 and at 53 come out in the other order after the rebuild.
    std::vector<std::u16string> pair;
    for (int i = 0; pair.size() < 2; ++i) {
        std::u16string name = u"x" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) +
                              std::u16string(1, static_cast<char16_t>(u'a' + i / 26));
        const uint32_t h = propmap_detail::HashName(name);
        // Both remainders must match, otherwise the pair would part at one of the two sizes and
        // its order would say nothing about reversal.
        if (h % 17 == 5 && h % 53 == 7) pair.push_back(name);
    }
    map.Set(pair[0], u"");
    map.Set(pair[1], u"");
    // The fill stops at 38 entries, the most that 17 buckets hold: 17 * 9 / 4 is 38 in whole
    // numbers.
    for (int i = 0; map.GetCount() < 38; ++i)
        map.Set(Name(i), u"");
    ASSERT_EQ(17u, map.GetBucketCount());
    auto before = Keys(map);
    // The later name is in front before the rebuild.
    EXPECT_LT(std::find(before.begin(), before.end(), pair[1]),
              std::find(before.begin(), before.end(), pair[0]));

    // Entry 39 exceeds the limit. The rebuild takes the entries in their old order and puts each
    // at the front of its new chain, which turns the pair round.
    map.Set(u"the39th", u"");
    ASSERT_EQ(53u, map.GetBucketCount());
    auto after = Keys(map);
    EXPECT_LT(std::find(after.begin(), after.end(), pair[0]), std::find(after.begin(), after.end(), pair[1]));
    EXPECT_EQ(39u, after.size());
}

TEST(PropertyMap, ShrinksBelowAQuarterFrom83BucketsUp) {
    Map map;
    // Growth runs from 17 to 53 at 39 entries, to 163 at 120 and to 521 at 367, since 163 * 9 / 4
    // is 366.
    for (int i = 0; i < 367; ++i)
        map.Set(Name(i), u"");
    ASSERT_EQ(521u, map.GetBucketCount());

    // Count reached by removals -> bucket count right after that removal.
    struct Step {
        size_t count;
        size_t buckets;
    };
    // A shrink comes when the count falls below a quarter of the buckets: 521 / 4 is 130, so 130
    // entries stay and 129 rebuild to 211. Likewise 52 and 20 are the last counts that 211 and 83
    // buckets keep. At 29 the quarter is 7, under the minimum of 17, so even an empty map stays
    // there.
    const Step steps[] = {{130, 521}, {129, 211}, {52, 211}, {51, 83}, {20, 83}, {19, 29}, {0, 29}};
    // Names go in reverse order of their insertion, from number 366 down.
    int next = 366;
    for (const Step& step : steps) {
        while (map.GetCount() > step.count)
            ASSERT_TRUE(map.Remove(Name(next--)));
        EXPECT_EQ(step.buckets, map.GetBucketCount()) << "at " << step.count;
    }

    Map small;
    for (int i = 0; i < 39; ++i)
        small.Set(Name(i), u"");
    for (int i = 0; i < 39; ++i)
        small.Remove(Name(i));
    // A quarter of 53 is 13, again under 17, so removing everything does not shrink the map.
    EXPECT_EQ(53u, small.GetBucketCount());
}

TEST(PropertyMap, ResetKeepsTheBucketCount) {
    Map map;
    for (int i = 0; i < 39; ++i)
        map.Set(Name(i), u"");
    ASSERT_EQ(53u, map.GetBucketCount());
    map.Reset();
    EXPECT_EQ(0u, map.GetCount());
    EXPECT_EQ(53u, map.GetBucketCount());
    EXPECT_TRUE(map.GetStartPosition().IsEnd());
    // A new first entry must find the 53 buckets again and not start over with 17.
    map.Set(u"a", u"1");
    EXPECT_EQ(53u, map.GetBucketCount());
    EXPECT_EQ(u"1", *map.Find(u"a"));
}

TEST(PropertyMap, PositionsWalkInEnumerationOrder) {
    Map map;
    map.Set(u"Status", u"Completed");
    map.Set(u"ID", u"7");
    map.Set(u"Result", u"OK");
    // The walk starts in the middle, so Result, which stands before ID, is not visited. GetNext
    // returns the entry at the position and then moves the position on.
    auto position = map.FindPosition(u"ID");
    ASSERT_FALSE(position.IsEnd());
    EXPECT_EQ(u"ID", map.GetNext(position).Key());
    EXPECT_EQ(u"Status", map.GetNext(position).Key());
    EXPECT_TRUE(position.IsEnd());
    EXPECT_TRUE(map.FindPosition(u"missing").IsEnd());
    EXPECT_TRUE(Map().GetStartPosition().IsEnd());
}

TEST(PropertyMap, RemovedSlotsAreReusedAndMovesKeepOrder) {
    Map map;
    for (int i = 0; i < 25; ++i)
        map.Set(Name(i), Name(i));
    // Takes out the 13 even numbers and leaves 12, so adding them again must bring the count back
    // to 25 with the odd values unchanged.
    for (int i = 0; i < 25; i += 2)
        EXPECT_TRUE(map.Remove(Name(i)));
    EXPECT_FALSE(map.Remove(Name(0)));
    EXPECT_FALSE(map.Remove(u""));
    for (int i = 0; i < 25; i += 2)
        map.Set(Name(i), u"again");
    EXPECT_EQ(25u, map.GetCount());
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(i % 2 ? Name(i) : u"again", *map.Find(Name(i)));

    const auto keys = Keys(map);
    // A move hands over the chains as they are, whereas a copy would reverse them.
    Map moved(std::move(map));
    EXPECT_EQ(keys, Keys(moved));
    EXPECT_TRUE(map.IsEmpty());  // NOLINT(bugprone-use-after-move): a moved-from map is empty
}

// The ordering rules written out plainly, one vector per bucket, as the oracle for random sequences of
// changes: the map keeps a lone entry without a bucket array, and each change into and out of that state
// (first name, second name, removing down to one or none, reset, copy, swap) must keep the same order and
// bucket count as the rules give.
class ModelMap {
public:
    // A known name keeps its place and gets the new value. The growth check comes last because
    // Rebuild replaces the buckets and leaves the chain reference dangling.
    void Set(const std::u16string& name, const std::u16string& value) {
        auto& chain = Chain(name);
        for (auto& entry : chain) {
            if (entry.first == name) {
                entry.second = value;
                return;
            }
        }
        chain.insert(chain.begin(), {name, value});
        if (++m_count > m_buckets.size() * 9 / 4) Rebuild(propmap_detail::PickBucketCount(m_count));
    }
    bool Remove(const std::u16string& name) {
        auto& chain = Chain(name);
        const auto found =
            std::find_if(chain.begin(), chain.end(), [&](const auto& entry) { return entry.first == name; });
        if (found == chain.end()) return false;
        chain.erase(found);
        const size_t low = m_buckets.size() / 4;
        // A quarter below 17 is turned into 0, and no unsigned count is less than 0, so small
        // tables are left alone. With 83 buckets the limit is 20.
        if (--m_count < (low < 17 ? 0 : low)) Rebuild(propmap_detail::PickBucketCount(m_count));
        return true;
    }
    // Empties the chains but not the outer vector, so the bucket count survives.
    void Reset() {
        for (auto& chain : m_buckets)
            chain.clear();
        m_count = 0;
    }
    // The source must be another model, since Reset would empty it first. An empty source leaves
    // this model's own bucket count in place; a filled one passes its count on.
    void CopyFrom(const ModelMap& source) {
        Reset();
        if (source.m_count == 0) return;
        m_buckets.assign(source.m_buckets.size(), {});
        for (const auto& entry : source.Entries())
            Chain(entry.first).insert(Chain(entry.first).begin(), entry);
        m_count = source.m_count;
    }
    std::vector<std::pair<std::u16string, std::u16string>> Entries() const {
        std::vector<std::pair<std::u16string, std::u16string>> entries;
        for (const auto& chain : m_buckets)
            entries.insert(entries.end(), chain.begin(), chain.end());
        return entries;
    }
    size_t BucketCount() const { return m_buckets.size(); }

private:
    // The reference holds until the buckets are next assigned.
    std::vector<std::pair<std::u16string, std::u16string>>& Chain(const std::u16string& name) {
        return m_buckets[propmap_detail::HashName(name) % m_buckets.size()];
    }
    void Rebuild(size_t count) {
        // Copied out first, because assigning the new buckets destroys the old chains.
        const auto entries = Entries();
        m_buckets.assign(count, {});
        for (const auto& entry : entries)
            Chain(entry.first).insert(Chain(entry.first).begin(), entry);
    }

    std::vector<std::vector<std::pair<std::u16string, std::u16string>>> m_buckets =
        std::vector<std::vector<std::pair<std::u16string, std::u16string>>>(17);
    size_t m_count = 0;
};

// Gives the same shape as ModelMap::Entries, so one comparison covers names, values and order.
std::vector<std::pair<std::u16string, std::u16string>> Entries(const Map& map) {
    std::vector<std::pair<std::u16string, std::u16string>> entries;
    for (const auto& entry : map)
        entries.emplace_back(entry.Key(), entry.Value());
    return entries;
}

TEST(PropertyMap, RandomChangesFollowTheOrderingRules) {
    // The fixed seed repeats the same sequence in each run, so a reported round and step can be
    // found again.
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        Map maps[2];
        ModelMap models[2];
        // Rounds alternate between a few names, where the map keeps going in and out of its one-name
        // state, and many, where it grows and shrinks.
        const int names = round % 2 ? 3 : 120;
        for (int step = 0; step < 250; ++step) {
            const int which = static_cast<int>(random() % 2);
            Map& map = maps[which];
            ModelMap& model = models[which];
            const std::u16string name =
                u"n" + std::u16string(1, static_cast<char16_t>(u'0' + random() % names));
            const std::u16string value(random() % 12, u'v');
            // Of 16 outcomes eight set a name, five remove one, and reset, copy and swap have one
            // each, so the maps tend to fill between resets.
            switch (random() % 16) {
                case 0:
                    map.Reset();
                    model.Reset();
                    break;
                case 1:
                    map.CopyFrom(maps[1 - which]);
                    model.CopyFrom(models[1 - which]);
                    break;
                case 2:
                    maps[0].Swap(maps[1]);
                    std::swap(models[0], models[1]);
                    break;
                case 3:
                case 4:
                case 5:
                case 6:
                case 7:
                    ASSERT_EQ(model.Remove(name), map.Remove(name));
                    break;
                default:
                    map.Set(name, value);
                    model.Set(name, value);
                    break;
            }
            // Both maps are checked, because a swap changes the two of them and a copy must leave
            // its source alone.
            for (int i = 0; i < 2; ++i) {
                ASSERT_EQ(models[i].Entries(), Entries(maps[i])) << "round " << round << " step " << step;
                ASSERT_EQ(models[i].BucketCount(), maps[i].GetBucketCount());
                for (const auto& [key, text] : models[i].Entries()) {
                    const std::u16string* found = maps[i].Find(key);
                    ASSERT_TRUE(found && *found == text);
                    // FindPosition must lead to the same entry as Find, including when the map
                    // holds a single name.
                    auto position = maps[i].FindPosition(key);
                    ASSERT_EQ(key, maps[i].GetNext(position).Key());
                }
            }
        }
    }
}

}  // namespace
