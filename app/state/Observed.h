#pragma once

#include <QObject>

#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>

// The observed properties of the state's owners. Each has a getter, a change-only setter (an
// equal value stays silent) and a change signal `<name>Changed`, which the owner declares itself
// under Q_SIGNALS, where moc sees it. An edited property also has `edit<Name>`, an in-place edit
// that always notifies.

namespace corvane {

// What most properties are made of: ids, and values by id.
using IdSet = std::set<std::string>;
template <class Value> using ById = std::map<std::string, Value>;

template <class Owner, class Value>
void assignIfChanged(Owner& owner, Value& stored, Value value, void (Owner::*changed)()) {
    if (stored == value) {
        return;
    }
    stored = std::move(value);
    Q_EMIT(owner.*changed)();
}

// Connects each of the owner's change signals to the slot: a view observes several owners with
// one call for each.
template <class Owner, class Receiver, class Slot>
void connectEach(Owner& owner, std::initializer_list<void (Owner::*)()> signals, const Receiver* receiver,
                 Slot slot) {
    for (const auto signal : signals) {
        QObject::connect(&owner, signal, receiver, slot);
    }
}

} // namespace corvane

#define CORVANE_OBSERVED(Type, name, Name)                                                                   \
public:                                                                                                      \
    const Type& name() const {                                                                               \
        return name##_;                                                                                      \
    }                                                                                                        \
    void set##Name(Type value) {                                                                             \
        assignIfChanged(*this, name##_, std::move(value),                                                    \
                        &std::remove_reference_t<decltype(*this)>::name##Changed);                           \
    }                                                                                                        \
                                                                                                             \
private:                                                                                                     \
    Type name##_{};

#define CORVANE_OBSERVED_EDITED(Type, name, Name)                                                            \
    CORVANE_OBSERVED(Type, name, Name)                                                                       \
                                                                                                             \
public:                                                                                                      \
    template <class Edit> void edit##Name(Edit&& edit) {                                                     \
        edit(name##_);                                                                                       \
        Q_EMIT name##Changed();                                                                              \
    }                                                                                                        \
                                                                                                             \
private:
