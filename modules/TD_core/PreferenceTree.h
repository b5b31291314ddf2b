#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

// The maker's settings form of one preference: a tree of type "Preference" with its id and value,
// flags, and a "Constraints" child that lists what the value may be.
namespace TarnelDigital::Settings
{
namespace IDs
{
inline constexpr const char* Preference = "Preference";
inline constexpr const char* Constraints = "Constraints";
inline constexpr const char* AllowedValue = "AllowedValue";
inline constexpr const char* DiscreteType = "Discrete";
inline constexpr const char* RangeType = "Range";
inline constexpr const char* Type = "Type";
inline constexpr const char* Id = "Id";
inline constexpr const char* Value = "Value";
inline constexpr const char* FollowsSnapshots = "FollowsSnapshots";
inline constexpr const char* FollowsPresets = "FollowsPresets";
inline constexpr const char* Undoable = "Undoable";
} // namespace IDs

struct PreferencesContainer
{
    // The allowed values of a preference with discrete constraints, in child order; empty when the
    // tree has no "Constraints" child or its constraints are not discrete. An "AllowedValue" child
    // without a value gives a void value.
    template <typename ValueType>
    static std::vector<ValueType> getAllowedValues(const juce::ValueTree& preference)
    {
        std::vector<ValueType> values;
        const auto constraints = preference.getChildWithName(IDs::Constraints);
        if (!constraints.isValid() || constraints.getProperty(IDs::Type).toString() != IDs::DiscreteType)
            return values;
        for (const auto& child : constraints)
            if (child.hasType(IDs::AllowedValue))
                values.push_back(juce::VariantConverter<ValueType>::fromVar(child.getProperty(IDs::Value)));
        return values;
    }
};
} // namespace TarnelDigital::Settings
