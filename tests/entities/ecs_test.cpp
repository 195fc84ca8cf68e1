/*
 * Checks the entity store's queries, component changes and handles. One test applies thousands of
 * random operations to both the store and a plain map, then compares the two through queries. The
 * other follows three entities step by step and pins the row order that results from removals and
 * moves. Both rely on a handle being an index plus a generation, so an old handle can be told from
 * a new one with the same index.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "entities/ecs.hpp"

namespace morvatel {
namespace {

struct A { int v = 0; };
struct B { int v = 0; };
// The string makes this component own memory, so moving a row has to move the value properly and
// not just copy its bytes.
struct C { std::string s; };
struct Tag {};

// Random spawns, inserts, removes and despawns, checked against a plain model.
TEST(EntityStore, QueriesMatchAModel) {
    EntityStore store;
    // Each component stores the entity's id as its value, so a row mixed up during a move shows as
    // a wrong number.
    struct Model { bool a = false, b = false, c = false, tag = false; int id = 0; };
    std::map<Entity, Model> model;
    std::vector<Entity> dead;
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    int next_id = 0;

    for (int step = 0; step < 4000; ++step) {
        int op = static_cast<int>(rng() % 6);
        // Two of the six operations spawn and one despawns, so the store tends to grow. An empty
        // model forces a spawn, as there is nothing to pick below.
        if (op <= 1 || model.empty()) {
            int id = next_id++;
            Entity e;
            Model m{.id = id};
            switch (rng() % 3) {
                case 0: e = store.spawn(A{id}); m.a = true; break;
                case 1: e = store.spawn(A{id}, B{id}); m.a = m.b = true; break;
                default: e = store.spawn(B{id}, C{std::to_string(id)}, Tag{}); m.b = m.c = m.tag = true; break;
            }
            model[e] = m;
            continue;
        }
        auto it = std::next(model.begin(), static_cast<long>(rng() % model.size()));
        Entity e = it->first;
        Model& m = it->second;
        switch (op) {
            // The entity may already have an A, so this covers both adding and replacing.
            case 2: store.insert(e, A{m.id}); m.a = true; break;
            case 3: EXPECT_EQ(store.remove<B>(e), m.b); m.b = false; break;
            case 4: store.insert(e, C{std::to_string(m.id)}); m.c = true; break;
            default:
                EXPECT_TRUE(store.despawn(e));
                dead.push_back(e);
                // Erasing ends the life of m and it, so it has to come last.
                model.erase(it);
                break;
        }
    }

    std::map<Entity, int> seen;
    // Opt passes a null pointer when B is absent, while Without drops the entity altogether.
    store.each<const A, Opt<B>, Without<Tag>>([&](Entity e, const A& a, B* b) {
        ++seen[e];
        const Model& m = model.at(e);
        EXPECT_TRUE(m.a && !m.tag);
        EXPECT_EQ(a.v, m.id);
        EXPECT_EQ(b != nullptr, m.b);
        if (b) {
            EXPECT_EQ(b->v, m.id);
        }
    });
    std::size_t want = 0;
    for (const auto& [e, m] : model) {
        if (m.a && !m.tag) {
            ++want;
            // A missed entity reads as 0 here and fails. Extra ones show up in the size comparison
            // after the loop.
            EXPECT_EQ(seen[e], 1);
        }
    }
    EXPECT_EQ(seen.size(), want);
    EXPECT_EQ((store.count<A, Without<Tag>>()), want);

    std::size_t with_c = 0;
    store.each<C>([&](Entity e, C& c) {
        ++with_c;
        EXPECT_EQ(c.s, std::to_string(model.at(e).id));
    });
    std::size_t want_c = 0;
    for (const auto& [e, m] : model) want_c += m.c;
    EXPECT_EQ(with_c, want_c);
    EXPECT_EQ(store.size(), model.size());

    // Stale handles never match, even once their index is reused.
    for (Entity e : dead) {
        EXPECT_FALSE(store.contains(e));
        EXPECT_EQ(store.get<A>(e), nullptr);
        EXPECT_FALSE(store.insert(e, A{}));
        EXPECT_FALSE(store.despawn(e));
    }
}

TEST(EntityStore, MovesBetweenArchetypesAndSwapRemoves) {
    EntityStore store;
    Entity e1 = store.spawn(A{1});
    Entity e2 = store.spawn(A{2});
    Entity e3 = store.spawn(A{3});
    auto order_of_a = [&] {
        std::vector<Entity> order;
        store.each<A, Without<B>>([&](Entity e, A&) { order.push_back(e); });
        return order;
    };

    // Despawning the first row moves the last entity into it.
    store.despawn(e1);
    EXPECT_EQ(order_of_a(), (std::vector<Entity>{e3, e2}));
    EXPECT_EQ(store.get<A>(e3)->v, 3);

    // Adding a component moves the entity to another archetype, keeping its data.
    store.insert(e3, B{10});
    EXPECT_TRUE(store.has<B>(e3));
    EXPECT_EQ(store.get<A>(e3)->v, 3);
    EXPECT_EQ(store.get<B>(e3)->v, 10);
    // Leaving the archetype frees the first row as a despawn does, and e2 moves up into it.
    EXPECT_EQ(order_of_a(), (std::vector<Entity>{e2}));
    store.insert(e3, B{11});  // replaces in place
    EXPECT_EQ(store.get<B>(e3)->v, 11);
    EXPECT_EQ((store.count<A, B>()), 1u);

    EXPECT_TRUE(store.remove<B>(e3));
    EXPECT_FALSE(store.remove<B>(e3));
    EXPECT_EQ(store.get<A>(e3)->v, 3);
    // Coming back, e3 is appended behind e2 and doesn't regain its old place.
    EXPECT_EQ(order_of_a(), (std::vector<Entity>{e2, e3}));

    // A reused index gets a new generation.
    Entity e4 = store.spawn(A{4});
    // Only e1 was despawned, so its index is the free one; the generation alone keeps the two
    // handles apart.
    EXPECT_EQ(e4.index, e1.index);
    EXPECT_NE(e4, e1);
    EXPECT_EQ(store.get<A>(e1), nullptr);
    EXPECT_EQ(Entity::from_bits(e4.to_bits()), e4);
}

}  // namespace
}  // namespace morvatel
