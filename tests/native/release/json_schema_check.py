"""A small checker for the draft-07 JSON-schema keywords that winget's manifest schemas use: type,
enum, const, pattern, minLength, maxLength, minimum, maximum, items, minItems, maxItems,
uniqueItems, properties, required, additionalProperties, $ref (within the document), oneOf, anyOf,
allOf and not. Annotations (description, title, default, format) are not checked, as draft-07 does
by default. Any other keyword is refused, so that a newer schema cannot pass unchecked."""
import re

ANNOTATIONS = {"$id", "$schema", "description", "title", "default", "format", "definitions", "examples"}
CHECKED = {"type", "enum", "const", "pattern", "minLength", "maxLength", "minimum", "maximum", "items", "minItems",
           "maxItems", "uniqueItems", "properties", "required", "additionalProperties", "$ref", "oneOf", "anyOf",
           "allOf", "not"}


def type_matches(value, name):
    if name == "null":
        return value is None
    if name == "boolean":
        return isinstance(value, bool)
    if name == "integer":
        return isinstance(value, int) and not isinstance(value, bool)
    if name == "number":
        return isinstance(value, (int, float)) and not isinstance(value, bool)
    if name == "string":
        return isinstance(value, str)
    if name == "array":
        return isinstance(value, list)
    if name == "object":
        return isinstance(value, dict)
    raise ValueError(f"unknown type {name}")


def errors(value, schema, root, where="$"):
    """Every violation, as 'path: reason' texts; an empty list when the value fits."""
    unknown = set(schema) - ANNOTATIONS - CHECKED
    if unknown:
        raise ValueError(f"{where}: the schema uses keywords this checker does not know: {sorted(unknown)}")
    found = []
    if "$ref" in schema:
        reference = schema["$ref"]
        if not reference.startswith("#/"):
            raise ValueError(f"{where}: only references within the document are supported: {reference}")
        target = root
        for part in reference[2:].split("/"):
            target = target[part]
        found += errors(value, target, root, where)
    if "type" in schema:
        names = schema["type"] if isinstance(schema["type"], list) else [schema["type"]]
        if not any(type_matches(value, name) for name in names):
            return found + [f"{where}: {value!r} is not of type {names}"]
    if "enum" in schema and value not in schema["enum"]:
        found.append(f"{where}: {value!r} is not one of {schema['enum']}")
    if "const" in schema and value != schema["const"]:
        found.append(f"{where}: {value!r} is not {schema['const']!r}")
    if isinstance(value, str):
        if "pattern" in schema and not re.search(schema["pattern"], value):
            found.append(f"{where}: {value!r} does not match {schema['pattern']}")
        if len(value) < schema.get("minLength", 0):
            found.append(f"{where}: shorter than {schema['minLength']}")
        if "maxLength" in schema and len(value) > schema["maxLength"]:
            found.append(f"{where}: longer than {schema['maxLength']}")
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        if "minimum" in schema and value < schema["minimum"]:
            found.append(f"{where}: below {schema['minimum']}")
        if "maximum" in schema and value > schema["maximum"]:
            found.append(f"{where}: above {schema['maximum']}")
    if isinstance(value, list):
        if len(value) < schema.get("minItems", 0):
            found.append(f"{where}: fewer than {schema['minItems']} items")
        if "maxItems" in schema and len(value) > schema["maxItems"]:
            found.append(f"{where}: more than {schema['maxItems']} items")
        if schema.get("uniqueItems") and len({repr(item) for item in value}) != len(value):
            found.append(f"{where}: items are not unique")
        if "items" in schema:
            for index, item in enumerate(value):
                found += errors(item, schema["items"], root, f"{where}[{index}]")
    if isinstance(value, dict):
        for name in schema.get("required", []):
            if name not in value:
                found.append(f"{where}: {name} is required")
        properties = schema.get("properties", {})
        for name, item in value.items():
            if name in properties:
                found += errors(item, properties[name], root, f"{where}.{name}")
            elif schema.get("additionalProperties") is False:
                found.append(f"{where}: {name} is not allowed")
    for keyword in ("oneOf", "anyOf"):
        if keyword in schema:
            fitting = sum(1 for choice in schema[keyword] if not errors(value, choice, root, where))
            if (keyword == "oneOf" and fitting != 1) or (keyword == "anyOf" and fitting == 0):
                found.append(f"{where}: fits {fitting} of the {keyword} choices")
    for choice in schema.get("allOf", []):
        found += errors(value, choice, root, where)
    if "not" in schema and not errors(value, schema["not"], root, where):
        found.append(f"{where}: {value!r} fits what is excluded ({schema['not']})")
    return found
