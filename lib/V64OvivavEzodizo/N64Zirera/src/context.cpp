// Recompiler context: filling its link tables and looking functions up by guest address.
#include "n64zirera/context.hpp"

namespace N64Zirera {

// Fills the tables that link a context to its dependencies and resolves call targets to functions.
// The adders append records to vectors, and a record's position there is the handle that name maps
// and other records hold, so records must keep their place. A dependency has to be added before
// its imports and events, because their name tables are kept per dependency index. The address
// lookup changes nothing in the context and weighs the functions starting at an address against
// the caller's section.
bool Context::add_dependency(const std::string& id) {
    if (dependencies_by_name.contains(id)) return false;
    // The size before the push is the index the new entry gets: 0 for the first id, 1 for the
    // second.
    dependencies_by_name.emplace(id, dependencies.size());
    dependencies.push_back(id);
    dependency_events_by_name.emplace_back();
    dependency_imports_by_name.emplace_back();
    return true;
}

bool Context::add_import_symbol(const std::string& name, size_t dependency_index) {
    // The import tables are indexed per dependency: an index without a recorded dependency has
    // no table to enter the name in.
    if (dependency_index >= dependency_imports_by_name.size()) return false;
    // A name entered again for the same dependency now leads to the newer symbol; the older one
    // stays in the vector, so indexes already handed out still hold.
    dependency_imports_by_name[dependency_index][name] = import_symbols.size();
    import_symbols.push_back(ImportSymbol{
        .base = ReferenceSymbol{.name = name, .section_index = SectionImport, .section_offset = 0, .is_function = true},
        .dependency_index = dependency_index});
    return true;
}

bool Context::add_dependency_event(const std::string& name, size_t dependency_index, size_t& dependency_event_index) {
    if (dependency_index >= dependencies.size()) return false;
    auto& events = dependency_events_by_name[dependency_index];
    // A known name yields the index it got the first time, so repeated requests share one event
    // record.
    if (auto it = events.find(name); it != events.end()) {
        dependency_event_index = it->second;
        return true;
    }
    dependency_event_index = dependency_events.size();
    events.emplace(name, dependency_event_index);
    dependency_events.push_back(DependencyEvent{.dependency_index = dependency_index, .event_name = name});
    return true;
}

bool Context::add_callback(size_t dependency_event_index, size_t function_index) {
    callbacks.push_back(Callback{.function_index = function_index, .dependency_event_index = dependency_event_index});
    return true;
}

void Context::add_event_symbol(const std::string& name) {
    reference_symbols_by_name[name] = SymbolReference{.section_index = SectionEvent, .symbol_index = event_symbols.size()};
    event_symbols.push_back(EventSymbol{
        .base = ReferenceSymbol{.name = name, .section_index = SectionEvent, .section_offset = 0, .is_function = true}});
}

FindFunctionResult Context::find_function_by_vram(uint16_t current_section, uint32_t target,
                                                  size_t& function_index) const {
    if (use_lookup_for_all_calls) return FindFunctionResult::Ambiguous;

    bool in_current_section = false;
    if (current_section < sections.size()) {
        const Section& section = sections[current_section];
        // The lower bound is tested first so that the unsigned subtraction cannot wrap. With
        // ram_addr 0x80001000 and size 0x100, 0x800010FF is inside and 0x80001100 is not.
        in_current_section = section.ram_addr <= target && target - section.ram_addr < section.size;
    }

    // The functions of fixed sections starting there: the first of them, and how many.
    size_t first_candidate = 0;
    size_t candidates = 0;
    if (auto it = functions_by_vram.find(target); it != functions_by_vram.end()) {
        for (size_t index : it->second) {
            const Function& function = functions[index];
            if (function.words.empty() && (function.vram >> 24) != 0x8F) continue;
            // A function of the caller's own section wins at once, whatever candidates were
            // counted before it.
            if (function.section_index == current_section) {
                function_index = index;
                return FindFunctionResult::Found;
            }
            if (function.section_index < sections.size() && !sections[function.section_index].relocatable) {
                if (candidates++ == 0) first_candidate = index;
            }
        }
    }
    // This comes before the candidates are looked at: an address inside the caller's section is
    // not resolved to another section's function.
    if (in_current_section) return FindFunctionResult::InCurrentSectionNoStart;
    if (candidates == 0) return FindFunctionResult::NotFound;
    if (candidates == 1) {
        function_index = first_candidate;
        return FindFunctionResult::Found;
    }
    return FindFunctionResult::Ambiguous;
}

}  // namespace N64Zirera
