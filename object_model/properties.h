// The property store of a scene object: named text values under short upper-case keys, with
// typed accessors that format values into that text and parse them back out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class SceneObject;

// One property: key and value, zero-terminated and upper-cased when stored.
struct Property {
    char key[64];
    char value[128];
};
static_assert(sizeof(Property) == 192);

// An object's properties in the order in which their keys were first set. Blocks are made in
// fixed chunks that are never moved, shrunk or freed before the store itself, so a block (and
// the value text that GetString hands out) keeps its address for the object's whole life.
class PropertyStore {
  public:
    PropertyStore() = default;
    PropertyStore(const PropertyStore&) = delete;
    PropertyStore& operator=(const PropertyStore&) = delete;

    std::size_t size() const { return count_; }
    Property& operator[](std::size_t index) { return chunks_[index / kChunk][index % kChunk]; }
    const Property& operator[](std::size_t index) const {
        return chunks_[index / kChunk][index % kChunk];
    }

    // The first block whose key equals key byte for byte, or nullptr.
    Property* Find(const char* key);
    const Property* Find(const char* key) const;

    // Appends a block with key, upper-cased, and an empty value. A key longer than the field
    // holds (63 characters) is refused with nullptr: cut short, it would never be found again.
    Property* Add(const char* key);

  private:
    static constexpr std::size_t kChunk = 8;
    std::vector<std::unique_ptr<Property[]>> chunks_;
    std::size_t count_ = 0;
};

Property* FindProperty(SceneObject* object, const char* key);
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
