#include "object_model/properties.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>

#include "object_model/number_text.h"
#include "object_model/scene_object.h"

namespace {

constexpr std::size_t kMaxKey = sizeof(Property::key) - 1;
constexpr std::size_t kMaxValue = sizeof(Property::value) - 1;

// Only a to z change: upper-casing must not depend on the process's locale.
void UpperCase(char* text) {
    for (; *text; ++text)
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

// A stored key field is zero beyond its text, so equal heads mean equal keys unless both run
// on past eight bytes.
std::uint64_t HeadOf(const Property& property) {
    std::uint64_t head;
    std::memcpy(&head, property.key, sizeof head);
    return head;
}

bool Matches(const Property& property, PropertyKey key) {
    return HeadOf(property) == key.head &&
           (!key.RunsOn() || std::strcmp(property.key + 8, key.text + 8) == 0);
}

// The numbers of a value whose text has changed are read again when asked for.
void DropNumbers(const Property& property) {
    property.floatCount = -1;
    property.integerKnown = false;
}

int FloatsOf(const Property& property) {
    if (property.floatCount < 0)
        property.floatCount = static_cast<std::int8_t>(number_text::ReadFloats(
            property.value, property.floats, static_cast<int>(std::size(property.floats))));
    return property.floatCount;
}

std::int64_t IntegerOf(const Property& property) {
    if (!property.integerKnown) {
        property.integer = number_text::ReadInt64(property.value);
        property.integerKnown = true;
    }
    return property.integer;
}

// The floats of key's text, or nullptr when the key is absent; n is how many there are.
const float* FloatsOf(const SceneObject* object, PropertyKey key, int& n) {
    const Property* property = object->properties.Find(key);
    if (property == nullptr) return nullptr;
    n = FloatsOf(*property);
    return property->floats;
}

}  // namespace

// The set functions: the only code that writes a block.
class PropertyWriter {
  public:
    static Property* FindOrAdd(SceneObject* object, PropertyKey key) {
        Property* property = object->properties.FindWritable(key);
        return property != nullptr ? property : object->properties.Add(key);
    }
};

namespace {

// Number texts are upper case already ("INF", "NAN"): they are written straight into the
// block, which SetString's copy and upper-casing would leave as they are.
Property* SetShortText(SceneObject* object, PropertyKey key, const char* text, std::size_t length) {
    Property* property = PropertyWriter::FindOrAdd(object, key);
    if (property == nullptr) return nullptr;
    std::memcpy(property->value, text, length);
    property->value[length] = '\0';
    DropNumbers(*property);
    return property;
}

void SetInteger(SceneObject* object, PropertyKey key, std::int64_t value) {
    char text[number_text::kIntTextSize];
    const char* end = number_text::WriteInt(text, value);
    Property* property = SetShortText(object, key, text, static_cast<std::size_t>(end - text));
    if (property == nullptr) return;
    property->integer = value;
    property->integerKnown = true;
}

void SetFloats(SceneObject* object, PropertyKey key, const float* values, int count) {
    Property* property = PropertyWriter::FindOrAdd(object, key);
    if (property == nullptr) return;
    DropNumbers(*property);
    char* out = property->value;
    char* const limit = property->value + kMaxValue;
    bool cut = false;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            if (out == limit) {
                cut = true;
                break;
            }
            *out++ = ',';
        }
        if (limit - out >= static_cast<std::ptrdiff_t>(number_text::kFloatTextSize)) {
            out = number_text::WriteFloat(out, values[i], property->floats[i]);
            continue;
        }
        // The room runs this short only after huge numbers: what does not fit is cut off.
        char text[number_text::kFloatTextSize];
        const char* end = number_text::WriteFloat(text, values[i], property->floats[i]);
        const std::size_t room = static_cast<std::size_t>(limit - out);
        const std::size_t length = static_cast<std::size_t>(end - text);
        cut = cut || length > room;
        std::memcpy(out, text, std::min(length, room));
        out += std::min(length, room);
    }
    *out = '\0';
    // A text cut short reads differently from the numbers given: it is read when asked for.
    if (!cut) property->floatCount = static_cast<std::int8_t>(count);
}

}  // namespace

Property* PropertyStore::FindWritable(PropertyKey key) {
    if (key.RunsOn()) return Scan(key);
    Property*& recent = recent_[(key.head * 0x9E3779B97F4A7C15u) >> 58];
    if (recent != nullptr && HeadOf(*recent) == key.head) return recent;
    Property* found = Scan(key);
    if (found != nullptr) recent = found;
    return found;
}

// Out of line, so that the look-up of a key found before stays small.
[[gnu::noinline]] Property* PropertyStore::Scan(PropertyKey key) {
    std::size_t left = count_;
    for (const auto& chunk : chunks_) {
        const std::size_t n = left < kChunk ? left : kChunk;
        for (std::size_t i = 0; i < n; ++i)
            if (Matches(chunk[i], key)) return &chunk[i];
        left -= n;
    }
    return nullptr;
}

const Property* PropertyStore::Find(PropertyKey key) const {
    return const_cast<PropertyStore*>(this)->FindWritable(key);
}

Property* PropertyStore::Add(PropertyKey key) {
    const std::size_t length = strnlen(key.text, kMaxKey + 1);
    if (length > kMaxKey) return nullptr;
    if (count_ % kChunk == 0) chunks_.push_back(std::make_unique<Property[]>(kChunk));
    Property& property = chunks_[count_ / kChunk][count_ % kChunk];
    std::memcpy(property.key, key.text, length);
    UpperCase(property.key);
    ++count_;
    return &property;
}

const Property* FindProperty(const SceneObject* object, PropertyKey key) {
    return object->properties.Find(key);
}

void SetString(SceneObject* object, PropertyKey key, const char* value) {
    Property* property = PropertyWriter::FindOrAdd(object, key);
    if (property == nullptr) return;
    // memmove: the value may be this block's own text, as GetString handed it out.
    const std::size_t length = strnlen(value, kMaxValue);
    std::memmove(property->value, value, length);
    property->value[length] = '\0';
    UpperCase(property->value);
    DropNumbers(*property);
}

const char* GetString(const SceneObject* object, PropertyKey key) {
    const Property* property = object->properties.Find(key);
    return property != nullptr ? property->value : nullptr;
}

void SetBool(SceneObject* object, PropertyKey key, bool value) {
    SetShortText(object, key, value ? "T" : "F", 1);
}

bool GetBool(const SceneObject* object, PropertyKey key) {
    const char* text = GetString(object, key);
    return text != nullptr && text[0] == 'T';
}

void SetInt(SceneObject* object, PropertyKey key, std::int32_t value) {
    SetInteger(object, key, value);
}

// atoi of the text: its 64-bit reading saturates where the 32-bit one would.
std::int32_t GetInt(const SceneObject* object, PropertyKey key) {
    const Property* property = object->properties.Find(key);
    if (property == nullptr) return 0;
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(IntegerOf(*property), std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()));
}

void SetFloat(SceneObject* object, PropertyKey key, float value) {
    SetFloats(object, key, &value, 1);
}

float GetFloat(const SceneObject* object, PropertyKey key) {
    int n = 0;
    const float* floats = FloatsOf(object, key, n);
    return floats != nullptr && n > 0 ? floats[0] : 0.0f;
}

void SetVector3(SceneObject* object, PropertyKey key, float x, float y, float z) {
    const float values[] = {x, y, z};
    SetFloats(object, key, values, 3);
}

// A text with fewer numbers than asked for leaves the rest as the caller had them; a missing
// key gives zeros.
void GetVector3(const SceneObject* object, PropertyKey key, float& x, float& y, float& z) {
    int n = 0;
    const float* floats = FloatsOf(object, key, n);
    if (floats == nullptr) {
        x = y = z = 0.0f;
        return;
    }
    if (n > 0) x = floats[0];
    if (n > 1) y = floats[1];
    if (n > 2) z = floats[2];
}

void SetVector4(SceneObject* object, PropertyKey key, float x, float y, float z, float w) {
    const float values[] = {x, y, z, w};
    SetFloats(object, key, values, 4);
}

void GetVector4(const SceneObject* object, PropertyKey key, float& x, float& y, float& z,
                float& w) {
    int n = 0;
    const float* floats = FloatsOf(object, key, n);
    if (floats == nullptr) {
        x = y = z = w = 0.0f;
        return;
    }
    if (n > 0) x = floats[0];
    if (n > 1) y = floats[1];
    if (n > 2) z = floats[2];
    if (n > 3) w = floats[3];
}

// The pointer's value as a 64-bit decimal integer text: still an integer property, and every
// address survives the round trip, which a 32-bit "%d" could not promise.
void SetPointer(SceneObject* object, PropertyKey key, void* pointer) {
    SetInteger(object, key, reinterpret_cast<std::intptr_t>(pointer));
}

void* GetPointer(const SceneObject* object, PropertyKey key) {
    const Property* property = object->properties.Find(key);
    if (property == nullptr) return nullptr;
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(IntegerOf(*property)));
}
