#pragma once

// The settings the command line can show and set, by INI key: the scalar
// keys of a site file's [options] (schedule keys included), the global
// [common] keys, and the list sections. Each entry knows its field of
// TSiteInfo and how to parse and print a value.

#include "settings/site_info.h"

#include <QString>
#include <variant>
#include <vector>

enum class FieldScope { Site, Schedule, Global };
enum class FieldKind { Text, Integer, Bool, Port, Colour, Password, Time, Date, List };

struct TSiteField
{
    const char *key;
    FieldScope scope;
    FieldKind kind;
    std::variant<QString TSiteInfo::*, int TSiteInfo::*, bool TSiteInfo::*, QStringList TSiteInfo::*> field;
    int minimum = 0; // Integer only: allowed range
    int maximum = 0;
};

// Every field in the order of the record.
const std::vector<TSiteField> &SiteFields();
const TSiteField *FindSiteField(const QString &key, bool global);

// The field's value as text; passwords masked, list entries one per line.
QString FieldText(const TSiteInfo &site, const TSiteField &field);
// Sets a scalar field from text; false with a message when the text does not
// fit the field.
bool SetFieldText(TSiteInfo &site, const TSiteField &field, const QString &text, QString *error);
// Sets a list field: blank entries dropped, extensions normalised to ".ext",
// "\\" in relative paths turned into "/", duplicates dropped (commands kept).
void SetFieldList(TSiteInfo &site, const TSiteField &field, const QStringList &values);
