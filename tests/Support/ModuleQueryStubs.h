#pragma once

// A game module made of in-test tables: the test program exports every module query, each answering
// the table a test set for it, and `ModuleFixture` reads them through a library handle of the program.

#include "Modules/Components/GameComponentType.h"
#include "Modules/Host/ModuleCall.h"
#include "Modules/Host/ModuleRegistrations.h"

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace SolvarinTest {

/// A non-null module function for slots whose calls the load never makes.
void moduleNoop();
template <class Fn>
Fn dummy()
{
    return reinterpret_cast<Fn>(&moduleNoop);
}

/// A create callback that answers `instance` for every component it makes. Draws from a pool of 64
/// callbacks, reused round robin, so at most 64 such types can live at once.
SVComponentCreateFn createReturning(void* instance);

/// What one exported query answers: null, a throw, or a catalog pointer.
struct QueryAnswer {
    const void* catalog = nullptr;
    std::function<void()> raise;
};
/// Answers by query name; cleared by the fixture after each read.
std::map<std::string, QueryAnswer>& queryAnswers();

/// A field descriptor with callable (never called) getter and setter.
SVFieldDescriptor field(const char* id, uint32_t kind, uint32_t flags = 0);

/// One module of a test load: its descriptors and the tables its queries answer.
class ModuleFixture {
public:
    explicit ModuleFixture(std::string moduleId = "game");

    /// Declares a 160-byte descriptor (136 with `shortDescriptor`); the id and fields are copied.
    SVComponentDescriptor& component(const std::string& id, std::vector<SVFieldDescriptor> fields = {},
        bool shortDescriptor = false);
    /// The query answers this catalog of `entries` (kept alive by the fixture).
    template <class Entry>
    SVModuleCatalog& answer(const std::string& query, std::vector<Entry> entries, uint32_t version = 1)
    {
        auto& kept = keep(std::make_shared<std::vector<Entry>>(std::move(entries)));
        SVModuleCatalog& catalog = m_catalogs.emplace_back();
        catalog = {sizeof(SVModuleCatalog), version, text(m_moduleId), static_cast<uint32_t>(kept.size()), 0,
            kept.empty() ? nullptr : kept.data()};
        queries[query].catalog = &catalog;
        return catalog;
    }
    /// A string that lives as long as the fixture.
    const char* text(const std::string& value);
    /// Keeps any test object alive as long as the fixture.
    template <class T>
    T& keep(std::shared_ptr<T> object)
    {
        m_kept.push_back(object);
        return *object;
    }

    /// Reads the module into `load`; the load error's text, or "" on success. A fixture whose types are
    /// used afterwards must outlive them: they point into its tables.
    std::string read(Solvarin::Modules::Host::Load& load);
    /// The type this module declared in `load`.
    static const Solvarin::GameComponentType& type(
        const Solvarin::Modules::Host::Load& load, const std::string& id);

    std::map<std::string, QueryAnswer> queries;
    /// The descriptor table as the module query hands it over; built by `read` unless a test sets it.
    std::vector<unsigned char> descriptorBytes;

private:
    std::string m_moduleId;
    std::shared_ptr<Solvarin::ModuleLibrary> m_library;
    std::deque<std::vector<SVFieldDescriptor>> m_fields;
    std::deque<SVComponentDescriptor> m_descriptors;
    std::deque<bool> m_short;
    std::deque<std::string> m_texts;
    std::deque<SVModuleCatalog> m_catalogs;
    std::vector<std::shared_ptr<void>> m_kept;
};

/// A case of a table-driven registration test: build the module(s), then the expected load error ("" passes).
struct RegistrationCase {
    const char* name;
    std::function<void(ModuleFixture&)> build;
    std::string error;
    /// Checked after a load that passed.
    std::function<void(const Solvarin::Modules::Host::Load&)> check = nullptr;
};

/// Runs every case on a fresh module "game" that first declares `game.A` (no fields), `game.B` (a bool
/// "flag" with flags 4, a record "state" with flags 4 and a codec, an array "items" with flags 4 and a
/// codec, a text "label" with flags 2, records "shared" with flags 6 and "saved" with flags 2, both with
/// codecs) and whatever the case adds.
void runRegistrationCases(const std::vector<RegistrationCase>& cases);

/// Adds `game.A` and `game.B` as `runRegistrationCases` describes.
void declareStandardTypes(ModuleFixture& module);

} // namespace SolvarinTest
