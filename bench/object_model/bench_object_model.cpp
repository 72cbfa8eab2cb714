// Setting and getting floats and vectors in the property store, beside the plain
// snprintf / strtof / sscanf way of doing the same through SetString and GetString, so that
// the two can be compared in one run.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "object_model/number_text.h"
#include "object_model/properties.h"
#include "object_model/scene_object.h"

namespace {

// A drone's properties in the order the game sets them, so lookups walk a realistic list.
class Drone {
  public:
    // The order of these calls matters. "REP" has to stay the last key, because BM_FindProperty
    // looks it up as the far end of the list.
    Drone() {
        object.SetPosition(0, 0, 0);
        object.SetRotation(0, 0, 0);
        object.SetScale(1, 1, 1);
        ShowObject(&object);
        // The object's own address serves as the pointer value, so nothing else has to be created.
        SetPointer(&object, "MSH", &object);
        SetBool(&object, "ISV", false);
        SetInt(&object, "TYP", 12);
        SetVector3(&object, "SCL", 2, 2, 2);
        SetVector3(&object, "ROF", 0, 180, 0);
        SetVector3(&object, "POF", 0, 0, 0);
        SetFloat(&object, "SPN", 90);
        SetFloat(&object, "SPD", 120);
        SetFloat(&object, "DET", 0);
        SetInt(&object, "REP", 0);
        // The fixed seed gives each benchmark the same numbers, so a fast version and its naive
        // partner format the same texts.
        std::mt19937 random(3);
        std::uniform_real_distribution<float> arena(-350.0f, 350.0f);
        for (float& value : values) value = arena(random);
    }
    // Costs an index and a load, so little of it shows in the timings. The counter may overflow:
    // 1024 divides the range of an unsigned, so after index 1023 comes 0 there too.
    float Next() { return values[next++ % kValues]; }

    SceneObject object;

  private:
    static constexpr unsigned kValues = 1024;
    float values[kValues];
    unsigned next = 0;
};

// The constructor has already set "SPD", so this times replacing a value and not adding a
// property.
void BM_SetFloat(benchmark::State& state) {
    Drone drone;
    for (auto _ : state) SetFloat(&drone.object, "SPD", drone.Next());
}
BENCHMARK(BM_SetFloat);

void BM_SetFloat_Naive(benchmark::State& state) {
    Drone drone;
    for (auto _ : state) {
        // Ample for one value: the longest from the arena, such as "-349.999999", takes 11
        // characters.
        char text[128];
        std::snprintf(text, sizeof text, "%f", static_cast<double>(drone.Next()));
        SetString(&drone.object, "SPD", text);
    }
}
BENCHMARK(BM_SetFloat_Naive);

void BM_GetFloat(benchmark::State& state) {
    Drone drone;
    SetFloat(&drone.object, "SPD", 123.456f);
    for (auto _ : state) benchmark::DoNotOptimize(GetFloat(&drone.object, "SPD"));
}
BENCHMARK(BM_GetFloat);

void BM_GetFloat_Naive(benchmark::State& state) {
    Drone drone;
    SetFloat(&drone.object, "SPD", 123.456f);
    for (auto _ : state) {
        const char* text = GetString(&drone.object, "SPD");
        // A missing property reads as 0, so the naive version pays for the null check as well.
        benchmark::DoNotOptimize(text != nullptr ? std::strtof(text, nullptr) : 0.0f);
    }
}
BENCHMARK(BM_GetFloat_Naive);

void BM_SetVector3(benchmark::State& state) {
    Drone drone;
    // The compiler may evaluate the two Next calls in either order, so which value becomes x isn't
    // fixed. The amount of work is the same.
    for (auto _ : state) SetVector3(&drone.object, "POS", drone.Next(), 0.0f, drone.Next());
}
BENCHMARK(BM_SetVector3);

void BM_SetVector3_Naive(benchmark::State& state) {
    Drone drone;
    for (auto _ : state) {
        char text[128];
        std::snprintf(text, sizeof text, "%f,%f,%f", static_cast<double>(drone.Next()), 0.0,
                      static_cast<double>(drone.Next()));
        SetString(&drone.object, "POS", text);
    }
}
BENCHMARK(BM_SetVector3_Naive);

void BM_GetVector3(benchmark::State& state) {
    Drone drone;
    // A mix of texts to parse: a negative number with a fraction, a zero, and one that a float
    // holds exactly.
    drone.object.SetPosition(-123.456f, 0.0f, 287.5f);
    float x = 0, y = 0, z = 0;
    for (auto _ : state) {
        GetVector3(&drone.object, "POS", x, y, z);
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
        benchmark::DoNotOptimize(z);
    }
}
BENCHMARK(BM_GetVector3);

void BM_GetVector3_Naive(benchmark::State& state) {
    Drone drone;
    drone.object.SetPosition(-123.456f, 0.0f, 287.5f);
    float x = 0, y = 0, z = 0;
    for (auto _ : state) {
        const char* text = GetString(&drone.object, "POS");
        // The text has the form "x,y,z" without spaces, and the format has to match the one used
        // for setting.
        if (text != nullptr) std::sscanf(text, "%f,%f,%f", &x, &y, &z);
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
        benchmark::DoNotOptimize(z);
    }
}
BENCHMARK(BM_GetVector3_Naive);

void BM_SetVector4(benchmark::State& state) {
    Drone drone;
    // Dividing by the arena's bound of 350 brings the values into -1 to 1, so 175 becomes 0.5. The
    // four numbers aren't normalised, as only their texts matter here.
    for (auto _ : state)
        SetVector4(&drone.object, "QUA", drone.Next() / 350.0f, drone.Next() / 350.0f,
                   drone.Next() / 350.0f, 1.0f);
}
BENCHMARK(BM_SetVector4);

void BM_SetVector4_Naive(benchmark::State& state) {
    Drone drone;
    for (auto _ : state) {
        char text[128];
        // Dividing by a double makes each argument a double already, so no cast is needed for
        // "%f".
        std::snprintf(text, sizeof text, "%f,%f,%f,%f", drone.Next() / 350.0, drone.Next() / 350.0,
                      drone.Next() / 350.0, 1.0);
        SetString(&drone.object, "QUA", text);
    }
}
BENCHMARK(BM_SetVector4_Naive);

void BM_GetVector4(benchmark::State& state) {
    Drone drone;
    drone.object.SetQuaternion(0.25f, -0.5f, 0.125f, 0.8f);
    float x = 0, y = 0, z = 0, w = 0;
    for (auto _ : state) {
        GetVector4(&drone.object, "QUA", x, y, z, w);
        // The last of the four numbers in the text, so reaching it means getting past the other
        // three.
        benchmark::DoNotOptimize(w);
    }
}
BENCHMARK(BM_GetVector4);

void BM_GetVector4_Naive(benchmark::State& state) {
    Drone drone;
    drone.object.SetQuaternion(0.25f, -0.5f, 0.125f, 0.8f);
    float x = 0, y = 0, z = 0, w = 0;
    for (auto _ : state) {
        const char* text = GetString(&drone.object, "QUA");
        if (text != nullptr) std::sscanf(text, "%f,%f,%f,%f", &x, &y, &z, &w);
        benchmark::DoNotOptimize(w);
    }
}
BENCHMARK(BM_GetVector4_Naive);

// The lookup alone: the last key of a drone and one it does not have.
void BM_FindProperty(benchmark::State& state) {
    Drone drone;
    for (auto _ : state) {
        // Each iteration does both lookups, so the reported time is their sum: one that succeeds
        // at the end of the list and one that fails.
        benchmark::DoNotOptimize(FindProperty(&drone.object, "REP"));
        benchmark::DoNotOptimize(FindProperty(&drone.object, "ISA"));
    }
}
BENCHMARK(BM_FindProperty);

// The number texts on their own, beside the standard library's conversions, on the values the
// game keeps: arena coordinates and angles with six decimals.
std::vector<float> ArenaValues() {
    // Seeded anew on each call, so ArenaTexts holds the texts of exactly the numbers that the
    // writing benchmarks use.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> arena(-360.0f, 360.0f);
    std::vector<float> values(1024);
    for (float& value : values) value = arena(random);
    return values;
}

std::vector<std::string> ArenaTexts() {
    std::vector<std::string> texts;
    for (float value : ArenaValues()) {
        char text[number_text::kFloatTextSize];
        // WriteFloat has filled the buffer before emplace_back builds the string, because
        // arguments are evaluated before the call. Its result marks where the text ends.
        texts.emplace_back(text, number_text::WriteFloat(text, value));
    }
    return texts;
}

void BM_WriteFloat(benchmark::State& state) {
    const std::vector<float> values = ArenaValues();
    char text[number_text::kFloatTextSize];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(number_text::WriteFloat(text, values[i++ % values.size()]));
        // Makes the compiler treat the characters in the buffer as read, so that writing them
        // can't be dropped.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WriteFloat);

void BM_WriteFloat_ToChars(benchmark::State& state) {
    const std::vector<float> values = ArenaValues();
    char text[number_text::kFloatTextSize];
    std::size_t i = 0;
    for (auto _ : state) {
        // Fixed notation with six decimals gives the form of "%f": 12.5 becomes "12.500000".
        benchmark::DoNotOptimize(std::to_chars(text, text + sizeof text,
                                               values[i++ % values.size()],
                                               std::chars_format::fixed, 6)
                                     .ptr);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WriteFloat_ToChars);

void BM_ReadFloat(benchmark::State& state) {
    const std::vector<std::string> texts = ArenaTexts();
    std::size_t i = 0;
    float value = 0.0f;
    for (auto _ : state) {
        // Takes text ended by a null, which c_str() guarantees; the from_chars version below is
        // given the end of the text instead.
        benchmark::DoNotOptimize(number_text::ReadFloat(texts[i++ % texts.size()].c_str(), value));
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_ReadFloat);

void BM_ReadFloat_FromChars(benchmark::State& state) {
    const std::vector<std::string> texts = ArenaTexts();
    std::size_t i = 0;
    float value = 0.0f;
    for (auto _ : state) {
        const std::string& text = texts[i++ % texts.size()];
        // The strings are made before the loop, so only the conversion is timed.
        benchmark::DoNotOptimize(std::from_chars(text.data(), text.data() + text.size(), value));
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_ReadFloat_FromChars);

}  // namespace
