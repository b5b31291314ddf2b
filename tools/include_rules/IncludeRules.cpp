// Checks the direction of every #include of Source/ and modules/.
//
// Each folder belongs to a layer; an include may point down or sideways within its folder's layer,
// never up, and never across to a sibling (folders of one layer that must stay apart: Dsp and
// Library). A component is a header and its source (the path without its extension); components
// never include each other in a cycle.
//
// The allow-list stays empty: every entry in it fails the check too (one that still matches a
// breach as well as one that no longer does), and a listed breach is reported like any other, so
// a change cannot pass by adding a line for its own breach.
//
//   VAROIncludeRules <source-root> <allow-list>           check, exit status 1 on a breach
//   VAROIncludeRules <source-root> <allow-list> --report  also print the figures of the graph

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// From the bottom. A folder of Source/ missing here is an error, so a new folder is given its
// place deliberately.
// Folders of one layer marked as siblings include nothing of each other; the unmarked ones (IR and
// Common) may include each other.
struct LayerRule
{
    std::string prefix;
    int layer;
    std::string name;
    bool sibling = false;
};

const std::vector<LayerRule>& layerRules()
{
    static const std::vector<LayerRule> rules{
        {"modules/", 0, "kit"},
        {"Source/IR/", 1, "IR"},
        {"Source/Common/", 1, "Common"},
        {"Source/Dsp/", 2, "Dsp", true},
        {"Source/Library/", 2, "Library", true},
        {"Source/State/", 3, "State"},
        {"Source/Plugin/", 4, "Plugin"},
        {"Source/UI/", 5, "UI"},
    };
    return rules;
}

bool includesASibling(const LayerRule& from, const LayerRule& to)
{
    return from.layer == to.layer && from.name != to.name && from.sibling && to.sibling;
}

std::optional<LayerRule> layerOf(const std::string& path)
{
    for (const auto& rule : layerRules())
        if (path.rfind(rule.prefix, 0) == 0)
            return rule;
    return std::nullopt;
}

bool isSourceFile(const fs::path& p)
{
    static const std::set<std::string> extensions{".h", ".hpp", ".cpp", ".c", ".cc", ".inl"};
    return extensions.count(p.extension().string()) > 0;
}

// The path an #include line names ("x" or <x>), or nothing for any other line.
std::optional<std::string> includedPath(const std::string& line)
{
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#')
        return std::nullopt;
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0)
        return std::nullopt;
    at = line.find_first_not_of(" \t", at + 7);
    if (at == std::string::npos || (line[at] != '"' && line[at] != '<'))
        return std::nullopt;
    const auto close = line.find(line[at] == '"' ? '"' : '>', at + 1);
    if (close == std::string::npos)
        return std::nullopt;
    return line.substr(at + 1, close - at - 1);
}

std::string componentOf(const std::string& path)
{
    const auto dot = path.find_last_of('.');
    const auto slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path;
    return path.substr(0, dot);
}

struct Include
{
    std::string from;
    std::string to;
    int line;
};

struct Graph
{
    std::set<std::string> files;
    std::map<std::string, int> lineCounts;
    std::vector<Include> includes;
};

Graph readGraph(const fs::path& root, std::vector<std::string>& errors)
{
    Graph graph;
    for (const char* top : {"Source", "modules"})
    {
        if (!fs::is_directory(root / top))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / top))
            if (entry.is_regular_file() && isSourceFile(entry.path()))
                graph.files.insert(fs::relative(entry.path(), root).generic_string());
    }

    for (const auto& file : graph.files)
    {
        if (!layerOf(file))
            errors.push_back(file + ": its folder has no layer (add it to the layer table)");

        std::ifstream in(root / file);
        std::string text;
        int lineNumber = 0;
        while (std::getline(in, text))
        {
            ++lineNumber;
            const auto written = includedPath(text);
            if (!written)
                continue;
            const auto here = fs::path(file).parent_path();
            // The include folders of the build: the including file's own folder, Source/ and
            // modules/. Anything else is outside the product (JUCE, the standard library...).
            for (const auto& base : {here, fs::path("Source"), fs::path("modules")})
            {
                const auto candidate = (base / *written).lexically_normal().generic_string();
                if (graph.files.count(candidate) > 0)
                {
                    graph.includes.push_back({file, candidate, lineNumber});
                    break;
                }
            }
        }
        graph.lineCounts[file] = lineNumber;
    }
    return graph;
}

// Tarjan's strongly connected components over the component graph.
class Components
{
public:
    explicit Components(const std::map<std::string, std::set<std::string>>& graphEdges)
        : edges(graphEdges)
    {
        for (const auto& [node, targets] : edges)
            if (index.count(node) == 0)
                visit(node);
    }

    std::map<std::string, int> groupOf;
    std::vector<std::vector<std::string>> groups;

private:
    void visit(const std::string& node)
    {
        index[node] = low[node] = counter++;
        stack.push_back(node);
        onStack.insert(node);
        if (const auto found = edges.find(node); found != edges.end())
            for (const auto& next : found->second)
            {
                if (index.count(next) == 0)
                {
                    visit(next);
                    low[node] = std::min(low[node], low[next]);
                }
                else if (onStack.count(next) > 0)
                    low[node] = std::min(low[node], index[next]);
            }
        if (low[node] == index[node])
        {
            std::vector<std::string> group;
            std::string member;
            do
            {
                member = stack.back();
                stack.pop_back();
                onStack.erase(member);
                groupOf[member] = static_cast<int>(groups.size());
                group.push_back(member);
            } while (member != node);
            std::sort(group.begin(), group.end());
            groups.push_back(std::move(group));
        }
    }

    const std::map<std::string, std::set<std::string>>& edges;
    std::map<std::string, int> index, low;
    std::vector<std::string> stack;
    std::set<std::string> onStack;
    int counter = 0;
};

std::set<std::string> readAllowList(const fs::path& path)
{
    std::set<std::string> entries;
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text))
    {
        if (const auto hash = text.find('#'); hash != std::string::npos)
            text.erase(hash);
        const auto first = text.find_first_not_of(" \t\r");
        if (first == std::string::npos)
            continue;
        const auto last = text.find_last_not_of(" \t\r");
        entries.insert(text.substr(first, last - first + 1));
    }
    return entries;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: " << argv[0] << " <source-root> <allow-list> [--report]\n";
        return 2;
    }
    const fs::path root = argv[1];
    const fs::path allowListPath = argv[2];
    const bool report = argc > 3 && std::string(argv[3]) == "--report";
    if (!fs::is_directory(root / "Source") || !fs::is_regular_file(allowListPath))
    {
        std::cerr << "no Source/ under " << root << " or no allow-list at " << allowListPath << "\n";
        return 2;
    }

    std::vector<std::string> errors;
    const auto graph = readGraph(root, errors);

    std::map<std::string, std::set<std::string>> componentEdges;
    for (const auto& file : graph.files)
        componentEdges[componentOf(file)];
    for (const auto& include : graph.includes)
    {
        const auto from = componentOf(include.from);
        const auto to = componentOf(include.to);
        if (from != to)
            componentEdges[from].insert(to);
    }
    const Components components(componentEdges);

    // Every include that breaks a rule, keyed as the allow-list writes it.
    std::map<std::string, std::string> breaches;
    int upward = 0;
    std::set<std::string> filesReachingUp;
    for (const auto& include : graph.includes)
    {
        const auto fromLayer = layerOf(include.from);
        const auto toLayer = layerOf(include.to);
        const auto from = componentOf(include.from);
        const auto to = componentOf(include.to);
        const auto key = include.from + " -> " + include.to;
        if (fromLayer && toLayer && fromLayer->layer < toLayer->layer)
        {
            ++upward;
            filesReachingUp.insert(include.from);
            breaches[key] = include.from + ":" + std::to_string(include.line) + ": includes " + include.to +
                            " (" + fromLayer->name + " reaching up to " + toLayer->name + ")";
        }
        else if (fromLayer && toLayer && includesASibling(*fromLayer, *toLayer))
        {
            breaches[key] = include.from + ":" + std::to_string(include.line) + ": includes " + include.to +
                            " (" + fromLayer->name + " reaching across to its sibling " + toLayer->name + ")";
        }
        else if (from != to && components.groupOf.at(from) == components.groupOf.at(to))
        {
            breaches[key] = include.from + ":" + std::to_string(include.line) + ": includes " + include.to +
                            " (closes a cycle of " +
                            std::to_string(components.groups[components.groupOf.at(from)].size()) +
                            " components)";
        }
    }

    if (report)
    {
        std::vector<const std::vector<std::string>*> cycles;
        for (const auto& group : components.groups)
            if (group.size() > 1)
                cycles.push_back(&group);
        std::sort(cycles.begin(), cycles.end(), [](auto* a, auto* b) { return a->size() > b->size(); });
        std::cout << "files: " << graph.files.size() << ", components: " << componentEdges.size()
                  << ", includes between files: " << graph.includes.size() << "\n";
        std::cout << "upward includes: " << upward << " in " << filesReachingUp.size() << " files\n";
        std::cout << "cycles between components: " << cycles.size() << "\n";
        for (const auto* cycle : cycles)
        {
            int lines = 0;
            for (const auto& file : graph.files)
                if (std::binary_search(cycle->begin(), cycle->end(), componentOf(file)))
                    lines += graph.lineCounts.at(file);
            std::cout << "  cycle of " << cycle->size() << " components, " << lines << " lines:";
            for (const auto& member : *cycle)
                std::cout << " " << member;
            std::cout << "\n";
        }
        std::cout << "includes breaking a rule: " << breaches.size() << "\n";
    }

    for (const auto& [key, message] : breaches)
        errors.push_back(message);
    const auto listName = allowListPath.filename().string();
    for (const auto& entry : readAllowList(allowListPath))
        errors.push_back(
            breaches.count(entry) > 0
                ? "listed in " + listName + " (the list stays empty; mend the include instead): " + entry
                : "listed in " + listName + " but no longer needed (the list stays empty): " + entry);

    for (const auto& error : errors)
        std::cerr << error << "\n";
    if (!errors.empty())
    {
        std::cerr << errors.size() << " include rule breach(es)\n";
        return 1;
    }
    std::cout << "includes follow the layers\n";
    return 0;
}
