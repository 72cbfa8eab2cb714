// The property store of a scene object: named text values under short upper-case keys, with
// typed accessors that format values into that text and parse them back out.
#pragma once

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
    const Property* Find(const char* key) const;

  private:
    friend class PropertyWriter;

    Property* FindWritable(const char* key);
    // Appends a block with key, upper-cased, and an empty value. A key longer than the field
    // holds (63 characters) is refused with nullptr: cut short, it would never be found again.
    Property* Add(const char* key);

    static constexpr std::size_t kChunk = 8;
    std::vector<std::unique_ptr<Property[]>> chunks_;
    std::size_t count_ = 0;
};

const Property* FindProperty(const SceneObject* object, const char* key);

// Sets the value text of key, adding the property when absent. Values longer than 127
// characters keep their first 127.
void SetString(SceneObject* object, const char* key, const char* value);
// The block's own value text, or nullptr when the key is absent; it stays valid while the
// object lives and shows later sets of the same key.
const char* GetString(const SceneObject* object, const char* key);

void SetBool(SceneObject* object, const char* key, bool value);
bool GetBool(const SceneObject* object, const char* key);

void SetInt(SceneObject* object, const char* key, std::int32_t value);
std::int32_t GetInt(const SceneObject* object, const char* key);

void SetFloat(SceneObject* object, const char* key, float value);
float GetFloat(const SceneObject* object, const char* key);

void SetVector3(SceneObject* object, const char* key, float x, float y, float z);
void GetVector3(const SceneObject* object, const char* key, float& x, float& y, float& z);

void SetVector4(SceneObject* object, const char* key, float x, float y, float z, float w);
void GetVector4(const SceneObject* object, const char* key, float& x, float& y, float& z, float& w);

// A reference kept in an integer property ("MSH" holds a mesh). Only these two read or write
// such a property.
void SetPointer(SceneObject* object, const char* key, void* pointer);
void* GetPointer(const SceneObject* object, const char* key);
