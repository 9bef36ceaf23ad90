// Scene files for the tests of fennrake-host's outputs: one large enough that writing it takes
// a while, and what a test asks of a scene file a run wrote.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace test_scenes {

// About 30 MB: many objects with many keys.
inline std::string largeScene() {
    std::string text =
        "{\"format\": \"fennrake-scene\", \"version\": 1, \"frameRate\": 30, \"items\": [";
    for (int item = 0; item < 3000; ++item) {
        text += std::string(item == 0 ? "" : ",") + "{\"kind\": \"object\", \"name\": \"O" +
                std::to_string(item) + "\", \"channels\": {\"X\": [";
        for (int key = 0; key < 300; ++key) {
            text += std::string(key == 0 ? "" : ",") + "{\"frame\": " + std::to_string(key) +
                    ", \"value\": 0." + std::to_string(100000 + key * 7 + item) + "}";
        }
        text += "]}}";
    }
    return text + "]}\n";
}

// Whether the scene file has a key at `frame` on `item`'s X channel.
inline bool hasKey(const std::string& sceneText, const std::string& item, int frame) {
    const nlohmann::json scene = nlohmann::json::parse(sceneText);
    for (const auto& entry : scene["items"]) {
        if (entry["name"] == item && entry["channels"].contains("X")) {
            for (const auto& key : entry["channels"]["X"]) {
                if (key["frame"] == frame) {
                    return true;
                }
            }
        }
    }
    return false;
}

}  // namespace test_scenes
