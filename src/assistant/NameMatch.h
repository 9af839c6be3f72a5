#pragma once

#include <optional>
#include <string>
#include <vector>

// Names as the user spoke or typed them, with their spacing, capitals and punctuation, matched
// to installed apps, project folders and a few well-known web sites. Pure functions; the names
// chosen are returned as given, never as slugs. Text is UTF-8.
namespace pelu::assistant::NameMatch {

// The name lower-cased, keeping only letters and numbers of any script ("Visual Studio Code"
// gives "visualstudiocode").
std::string slug(const std::string& name);

// The app best matching `query`: the first whose slug equals the query's, else the shortest
// name among those whose slug starts with it (or, when longer than 3 characters, begins the
// query), else the shortest whose slug contains it. Queries of fewer than 2 letters or numbers
// match nothing.
std::optional<std::string> bestApp(const std::string& query,
                                   const std::vector<std::string>& candidates);

// The https home page of a known site named `name` ("Google Maps", "google-maps", "X"), or
// nothing.
std::optional<std::string> knownSite(const std::string& name);

// The project folder best matching `query`: the first whose slug equals the query's, else the
// shortest name among those whose slug contains the query's or is contained in it. A query, or
// a folder name, without letters or numbers matches nothing.
std::optional<std::string> bestProject(const std::string& query,
                                       const std::vector<std::string>& candidates);

} // namespace pelu::assistant::NameMatch
