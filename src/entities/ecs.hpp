// The archetype entity store: entities with the same set of components share
// an archetype, whose components sit in one column per type. Handles carry a
// generation so a despawned handle never matches a later entity.
//
// Queries name their terms as template arguments:
//     store.each<Position, const Velocity, Opt<Flying>, Without<Ridden>>(
//         [](Entity e, Position& p, const Velocity& v, Flying* f) { ... });
// A plain term is required (const for shared access), Opt<T> passes a pointer
// that is null when absent, Without<T...> excludes and passes nothing.
// Entities are visited archetype by archetype, in storage order within each.
// The store must not be changed structurally from inside a query; systems
// collect their decisions and apply them afterwards.
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace morvatel {

struct Entity {
    std::uint32_t index = 0;
    std::uint32_t generation = 0;

    // Generation in the high half, index in the low half.
    std::uint64_t to_bits() const { return (std::uint64_t{generation} << 32) | index; }
    static Entity from_bits(std::uint64_t bits) {
        return {static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)};
    }
    bool operator==(const Entity&) const = default;
    auto operator<=>(const Entity&) const = default;
};

template <class T>
struct Opt {};
template <class... T>
struct Without {};

inline constexpr std::size_t MAX_COMPONENT_TYPES = 192;
using ComponentMask = std::bitset<MAX_COMPONENT_TYPES>;

namespace ecs_detail {

inline std::size_t next_component_id() {
    static std::atomic<std::size_t> counter{0};
    std::size_t id = counter.fetch_add(1);
    if (id >= MAX_COMPONENT_TYPES) throw std::length_error("entity store: too many component types");
    return id;
}

template <class T>
inline const std::size_t type_id = next_component_id();

struct ColumnBase {
    virtual ~ColumnBase() = default;
    virtual std::unique_ptr<ColumnBase> make_empty() const = 0;
    // Appends row `row` of `from` (a column of the same type), moved.
    virtual void push_from(ColumnBase& from, std::size_t row) = 0;
    virtual void swap_remove(std::size_t row) = 0;
};

template <class T>
struct Column final : ColumnBase {
    std::vector<T> data;
    std::unique_ptr<ColumnBase> make_empty() const override { return std::make_unique<Column<T>>(); }
    void push_from(ColumnBase& from, std::size_t row) override {
        data.push_back(std::move(static_cast<Column<T>&>(from).data[row]));
    }
    void swap_remove(std::size_t row) override {
        if (row + 1 != data.size()) data[row] = std::move(data.back());
        data.pop_back();
    }
};

struct Archetype {
    ComponentMask mask;
    std::vector<std::size_t> types;                   // component ids, column order
    std::vector<std::unique_ptr<ColumnBase>> columns;  // parallel to types
    std::array<std::int16_t, MAX_COMPONENT_TYPES> column_of;
    std::vector<Entity> entities;

    Archetype() { column_of.fill(-1); }

    template <class T>
    T* column_data() {
        std::int16_t c = column_of[type_id<T>];
        return c < 0 ? nullptr : static_cast<Column<T>*>(columns[static_cast<std::size_t>(c)].get())->data.data();
    }
};

template <class T, class... Rest>
constexpr bool distinct() {
    if constexpr (sizeof...(Rest) == 0) return true;
    else return (!std::is_same_v<T, Rest> && ...) && distinct<Rest...>();
}

template <class T>
struct Term {
    using Comp = std::remove_const_t<T>;
    using Base = T*;
    static void need(ComponentMask& m) { m.set(type_id<Comp>); }
    static void exclude(ComponentMask&) {}
    static Base base(Archetype& a) { return a.template column_data<Comp>(); }
    static T& ref(Base b, std::size_t row) { return b[row]; }
};

template <class T>
struct Term<Opt<T>> {
    using Comp = std::remove_const_t<T>;
    using Base = T*;
    static void need(ComponentMask&) {}
    static void exclude(ComponentMask&) {}
    static Base base(Archetype& a) { return a.template column_data<Comp>(); }
    static T* ref(Base b, std::size_t row) { return b ? b + row : nullptr; }
};

template <class... T>
struct Term<Without<T...>> {
    using Base = std::nullptr_t;
    static void need(ComponentMask&) {}
    static void exclude(ComponentMask& m) { (m.set(type_id<std::remove_const_t<T>>), ...); }
    static Base base(Archetype&) { return nullptr; }
    static constexpr bool excludes = true;
};

template <class T>
constexpr bool is_exclusion() {
    if constexpr (requires { Term<T>::excludes; }) return true;
    else return false;
}

// Positions of the terms that pass an argument (all but Without).
template <class... Terms>
constexpr auto argument_terms() {
    constexpr bool skip[] = {is_exclusion<Terms>()..., false};
    constexpr std::size_t n = (std::size_t{0} + ... + (is_exclusion<Terms>() ? 0 : 1));
    std::array<std::size_t, n> out{};
    std::size_t j = 0;
    for (std::size_t i = 0; i < sizeof...(Terms); ++i)
        if (!skip[i]) out[j++] = i;
    return out;
}

}  // namespace ecs_detail

class EntityStore {
public:
    EntityStore() = default;
    EntityStore(const EntityStore&) = delete;
    EntityStore& operator=(const EntityStore&) = delete;
    EntityStore(EntityStore&&) = default;
    EntityStore& operator=(EntityStore&&) = default;

    // Spawns an entity holding exactly the given components (distinct types).
    template <class... Cs>
    Entity spawn(Cs... components) {
        static_assert(sizeof...(Cs) > 0, "an entity needs at least one component");
        static_assert(ecs_detail::distinct<Cs...>(), "spawn: component types must be distinct");
        ComponentMask mask;
        (mask.set(ecs_detail::type_id<Cs>), ...);
        std::size_t ai = archetype_for(mask, [&](ecs_detail::Archetype& a) { (add_column<Cs>(a), ...); });
        ecs_detail::Archetype& a = *archetypes_[ai];
        (column<Cs>(a).data.push_back(std::move(components)), ...);
        Entity e = allocate();
        a.entities.push_back(e);
        slots_[e.index].archetype = static_cast<std::uint32_t>(ai);
        slots_[e.index].row = static_cast<std::uint32_t>(a.entities.size() - 1);
        ++live_;
        return e;
    }

    // Removes the entity; the last entity of its archetype takes its row.
    // Returns false for a handle that is already gone.
    bool despawn(Entity e);
    bool contains(Entity e) const {
        return e.index < slots_.size() && slots_[e.index].alive && slots_[e.index].generation == e.generation;
    }
    std::size_t size() const { return live_; }
    void clear();

    template <class T>
    T* get(Entity e) {
        if (!contains(e)) return nullptr;
        const Slot& s = slots_[e.index];
        return archetypes_[s.archetype]->column_data<T>() ? archetypes_[s.archetype]->column_data<T>() + s.row : nullptr;
    }
    template <class T>
    const T* get(Entity e) const {
        return const_cast<EntityStore*>(this)->get<T>(e);
    }
    template <class T>
    bool has(Entity e) const {
        return contains(e) && archetypes_[slots_[e.index].archetype]->mask.test(ecs_detail::type_id<T>);
    }

    // Inserts a component, replacing one of the same type. False when the entity is gone.
    template <class T>
    bool insert(Entity e, T value) {
        if (!contains(e)) return false;
        if (T* existing = get<T>(e)) {
            *existing = std::move(value);
            return true;
        }
        const std::size_t id = ecs_detail::type_id<T>;
        ecs_detail::Archetype& from = *archetypes_[slots_[e.index].archetype];
        ComponentMask mask = from.mask;
        mask.set(id);
        std::size_t to = archetype_for(mask, [&](ecs_detail::Archetype& a) {
            for (std::size_t i = 0; i < from.types.size(); ++i) add_column_like(a, from.types[i], *from.columns[i]);
            add_column<T>(a);
        });
        move_entity(e, to, [&](ecs_detail::Archetype& a) { column<T>(a).data.push_back(std::move(value)); });
        return true;
    }

    // Removes one component; false when the entity or the component is absent.
    template <class T>
    bool remove(Entity e) {
        if (!has<T>(e)) return false;
        const std::size_t id = ecs_detail::type_id<T>;
        ecs_detail::Archetype& from = *archetypes_[slots_[e.index].archetype];
        ComponentMask mask = from.mask;
        mask.reset(id);
        std::size_t to = archetype_for(mask, [&](ecs_detail::Archetype& a) {
            for (std::size_t i = 0; i < from.types.size(); ++i)
                if (from.types[i] != id) add_column_like(a, from.types[i], *from.columns[i]);
        });
        move_entity(e, to, [](ecs_detail::Archetype&) {});
        return true;
    }

    // Calls f(entity, terms...) for every entity that matches the terms.
    template <class... Terms, class F>
    void each(F&& f) {
        ComponentMask need, excl;
        (ecs_detail::Term<Terms>::need(need), ...);
        (ecs_detail::Term<Terms>::exclude(excl), ...);
        constexpr auto args = ecs_detail::argument_terms<Terms...>();
        for (auto& ap : archetypes_) {
            ecs_detail::Archetype& a = *ap;
            if (a.entities.empty() || (a.mask & need) != need || (a.mask & excl).any()) continue;
            std::tuple<typename ecs_detail::Term<Terms>::Base...> bases{ecs_detail::Term<Terms>::base(a)...};
            run_rows<Terms...>(f, a.entities.data(), a.entities.size(), bases, std::make_index_sequence<args.size()>{});
        }
    }

    // How many entities match the terms (payload-less: Opt terms are ignored).
    template <class... Terms>
    std::size_t count() const {
        ComponentMask need, excl;
        (ecs_detail::Term<Terms>::need(need), ...);
        (ecs_detail::Term<Terms>::exclude(excl), ...);
        std::size_t n = 0;
        for (const auto& a : archetypes_)
            if ((a->mask & need) == need && !(a->mask & excl).any()) n += a->entities.size();
        return n;
    }

    // The matching entities in visiting order, for systems that change the store.
    template <class... Terms>
    std::vector<Entity> collect() {
        std::vector<Entity> out;
        ComponentMask need, excl;
        (ecs_detail::Term<Terms>::need(need), ...);
        (ecs_detail::Term<Terms>::exclude(excl), ...);
        for (const auto& a : archetypes_)
            if ((a->mask & need) == need && !(a->mask & excl).any())
                out.insert(out.end(), a->entities.begin(), a->entities.end());
        return out;
    }

    std::size_t archetype_count() const { return archetypes_.size(); }

private:
    struct Slot {
        std::uint32_t generation = 0;
        std::uint32_t archetype = 0;
        std::uint32_t row = 0;
        bool alive = false;
    };

    // One tight loop per archetype; Without terms pass no argument.
    template <class... Terms, class F, class Bases, std::size_t... J>
    static void run_rows(F& f, const Entity* ents, std::size_t n, Bases& bases, std::index_sequence<J...>) {
        constexpr auto args = ecs_detail::argument_terms<Terms...>();
        using All = std::tuple<Terms...>;
        auto b = std::make_tuple(std::get<args[J]>(bases)...);
        for (std::size_t row = 0; row < n; ++row)
            f(ents[row], ecs_detail::Term<std::tuple_element_t<args[J], All>>::ref(std::get<J>(b), row)...);
    }

    template <class T>
    static ecs_detail::Column<T>& column(ecs_detail::Archetype& a) {
        return static_cast<ecs_detail::Column<T>&>(*a.columns[static_cast<std::size_t>(a.column_of[ecs_detail::type_id<T>])]);
    }
    template <class T>
    static void add_column(ecs_detail::Archetype& a) {
        a.column_of[ecs_detail::type_id<T>] = static_cast<std::int16_t>(a.columns.size());
        a.types.push_back(ecs_detail::type_id<T>);
        a.columns.push_back(std::make_unique<ecs_detail::Column<T>>());
    }
    static void add_column_like(ecs_detail::Archetype& a, std::size_t id, const ecs_detail::ColumnBase& like) {
        a.column_of[id] = static_cast<std::int16_t>(a.columns.size());
        a.types.push_back(id);
        a.columns.push_back(like.make_empty());
    }

    template <class Build>
    std::size_t archetype_for(const ComponentMask& mask, Build&& build) {
        auto key = mask_key(mask);
        auto it = by_mask_.find(key);
        if (it != by_mask_.end()) return it->second;
        auto a = std::make_unique<ecs_detail::Archetype>();
        a->mask = mask;
        build(*a);
        archetypes_.push_back(std::move(a));
        by_mask_.emplace(key, archetypes_.size() - 1);
        return archetypes_.size() - 1;
    }

    static std::array<std::uint64_t, (MAX_COMPONENT_TYPES + 63) / 64> mask_key(const ComponentMask& m);

    Entity allocate();
    // Moves e into archetype `to`: shared columns are moved, `fill` adds the new one.
    template <class Fill>
    void move_entity(Entity e, std::size_t to, Fill&& fill) {
        Slot& s = slots_[e.index];
        ecs_detail::Archetype& from = *archetypes_[s.archetype];
        ecs_detail::Archetype& dst = *archetypes_[to];
        for (std::size_t i = 0; i < from.types.size(); ++i) {
            std::int16_t c = dst.column_of[from.types[i]];
            if (c >= 0) dst.columns[static_cast<std::size_t>(c)]->push_from(*from.columns[i], s.row);
        }
        fill(dst);
        dst.entities.push_back(e);
        remove_row(from, s.row);
        s.archetype = static_cast<std::uint32_t>(to);
        s.row = static_cast<std::uint32_t>(dst.entities.size() - 1);
    }
    void remove_row(ecs_detail::Archetype& a, std::uint32_t row);

    std::vector<std::unique_ptr<ecs_detail::Archetype>> archetypes_;
    std::map<std::array<std::uint64_t, (MAX_COMPONENT_TYPES + 63) / 64>, std::size_t> by_mask_;
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> free_;
    std::size_t live_ = 0;
};

}  // namespace morvatel
