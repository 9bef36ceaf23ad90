// A scene file large enough that writing it takes a while (about 30 MB): many objects with
// many keys, for the tests that act on a run while it writes.
#pragma once

#include <string>

namespace test_scenes {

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

}  // namespace test_scenes
