// The property store of a scene object: named text values under short upper-case keys, with
// typed accessors that format values into that text and keep the numbers it reads as beside it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class SceneObject;

// One property: key and value, zero-terminated and upper-cased when stored, and beside them
// what reading the value as numbers gives, so that a typed get never parses: the floats at its
// front and its integer. Only the set functions below change a value, and each sets or drops
// those numbers with it; a dropped one is read from the text when it is next asked for.
struct Property {
    char key[64] = {};
    char value[128] = {};

    mutable float floats[4] = {};         // what ReadFloats gives, up to four
    mutable std::int64_t integer = 0;     // what ReadInt64 gives
    mutable std::int8_t floatCount = -1;  // how many floats ReadFloats finds; -1: not read yet
    mutable bool integerKnown = false;
};
static_assert(offsetof(Property, value) == 64 && sizeof(Property::value) == 128);

// A key as the look-up compares it: its first eight bytes as one word, zero after its end.
// Made implicitly from the key text and worked out inline where the key is named, so that for
// a key written as a literal the word is a constant.
struct PropertyKey {
    constexpr PropertyKey(const char* key) : text(key) {
        for (std::size_t i = 0; i < 8 && key[i] != '\0'; ++i) {
            const auto byte = static_cast<std::uint64_t>(static_cast<unsigned char>(key[i]));
            head |= byte << (std::endian::native == std::endian::little ? 8 * i : 56 - 8 * i);
        }
    }
    // Whether the key runs on past its first eight bytes, which must then be compared too.
    constexpr bool RunsOn() const {
        return (std::endian::native == std::endian::little ? head >> 56 : head & 0xFF) != 0;
    }

    const char* text;
    std::uint64_t head = 0;
};

class PropertyWriter;

// An object's properties in the order in which their keys were first set. Blocks are made in
// fixed chunks that are never moved, shrunk or freed before the store itself, so a block (and
// the value text that GetString hands out) keeps its address for the object's whole life.
// Outside the set functions the blocks are read only.
class PropertyStore {
  public:
    PropertyStore() = default;
    PropertyStore(const PropertyStore&) = delete;
    PropertyStore& operator=(const PropertyStore&) = delete;

    std::size_t size() const { return count_; }
    const Property& operator[](std::size_t index) const {
        return chunks_[index / kChunk][index % kChunk];
    }

    // The first block whose key equals key byte for byte, or nullptr.
    const Property* Find(PropertyKey key) const;

  private:
    friend class PropertyWriter;

    Property* FindWritable(PropertyKey key);
    Property* Scan(PropertyKey key);
    // Appends a block with key, upper-cased, and an empty value. A key longer than the field
    // holds (63 characters) is refused with nullptr: cut short, it would never be found again.
    Property* Add(PropertyKey key);

    static constexpr std::size_t kChunk = 8;
    std::vector<std::unique_ptr<Property[]>> chunks_;
    std::size_t count_ = 0;

    // Blocks found before, in places chosen by the head of their key (64 keep the keys that the
    // game gives one object apart). Blocks never move and keys never change, and a later block
    // never comes before an earlier one, so the first block with a key stays the first for good.
    // Keys longer than a head are not kept here.
    static constexpr std::size_t kRecent = 64;
    mutable Property* recent_[kRecent] = {};
};

const Property* FindProperty(const SceneObject* object, PropertyKey key);

// Sets the value text of key, adding the property when absent. Values longer than 127
// characters keep their first 127.
void SetString(SceneObject* object, PropertyKey key, const char* value);
// The block's own value text, or nullptr when the key is absent; it stays valid while the
// object lives and shows later sets of the same key.
const char* GetString(const SceneObject* object, PropertyKey key);

void SetBool(SceneObject* object, PropertyKey key, bool value);
bool GetBool(const SceneObject* object, PropertyKey key);

void SetInt(SceneObject* object, PropertyKey key, std::int32_t value);
std::int32_t GetInt(const SceneObject* object, PropertyKey key);

void SetFloat(SceneObject* object, PropertyKey key, float value);
float GetFloat(const SceneObject* object, PropertyKey key);

void SetVector3(SceneObject* object, PropertyKey key, float x, float y, float z);
void GetVector3(const SceneObject* object, PropertyKey key, float& x, float& y, float& z);

void SetVector4(SceneObject* object, PropertyKey key, float x, float y, float z, float w);
void GetVector4(const SceneObject* object, PropertyKey key, float& x, float& y, float& z, float& w);

// A reference kept in an integer property ("MSH" holds a mesh). Only these two read or write
// such a property.
void SetPointer(SceneObject* object, PropertyKey key, void* pointer);
void* GetPointer(const SceneObject* object, PropertyKey key);
