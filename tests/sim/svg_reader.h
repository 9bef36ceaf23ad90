// Reads back the SVG drawings the substitute host writes (plots, the dialog), enough for tests
// to check where things are: every element with its attributes, its text, and the classes of
// the groups around it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace svg_reader {

struct Element {
    std::string name;                         // "rect", "text", "circle", ...
    std::map<std::string, std::string> attr;  // entities decoded
    std::string text;                         // text content of <text>, entities decoded
    std::vector<std::string> groups;          // class attributes of the enclosing <g>, outer first

    double number(const std::string& key, double fallback = 0.0) const {
        const auto it = attr.find(key);
        return it == attr.end() ? fallback : std::stod(it->second);
    }
    bool in(const std::string& groupClass) const {
        for (const std::string& group : groups) {
            if (group == groupClass) {
                return true;
            }
        }
        return false;
    }
};

inline std::string decode(const std::string& text) {
    static const std::pair<const char*, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [entity, c] : kEntities) {
            const std::string name = entity;
            if (text.compare(i, name.size(), name) == 0) {
                out += c;
                i += name.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out += text[i++];
        }
    }
    return out;
}

// Every element in document order. Assumes the writer's own regular form: quoted attributes,
// text only inside <text> and <title>.
inline std::vector<Element> read(const std::string& svg) {
    std::vector<Element> elements;
    std::vector<std::string> groups;
    size_t at = 0;
    while ((at = svg.find('<', at)) != std::string::npos) {
        const size_t end = svg.find('>', at);
        if (end == std::string::npos) {
            break;
        }
        const std::string tag = svg.substr(at + 1, end - at - 1);
        at = end + 1;
        if (tag.empty() || tag[0] == '?' || tag[0] == '!') {
            continue;
        }
        if (tag[0] == '/') {
            if (tag == "/g" && !groups.empty()) {
                groups.pop_back();
            }
            continue;
        }
        Element element;
        size_t i = tag.find_first_of(" /");
        element.name = tag.substr(0, i);
        while (i != std::string::npos && i < tag.size()) {
            const size_t equals = tag.find('=', i);
            if (equals == std::string::npos) {
                break;
            }
            size_t keyStart = tag.find_first_not_of(' ', i);
            const std::string key = tag.substr(keyStart, equals - keyStart);
            const size_t close = tag.find('"', equals + 2);
            element.attr[key] = decode(tag.substr(equals + 2, close - equals - 2));
            i = close + 1;
        }
        const bool selfClosing = tag.back() == '/';
        element.groups = groups;
        if (element.name == "g") {
            elements.push_back(element);
            if (!selfClosing) {
                groups.push_back(element.attr.count("class") ? element.attr["class"] : "");
            }
            continue;
        }
        if (!selfClosing && (element.name == "text" || element.name == "title")) {
            const size_t stop = svg.find('<', at);
            element.text = decode(svg.substr(at, stop - at));
        }
        elements.push_back(element);
    }
    return elements;
}

}  // namespace svg_reader
