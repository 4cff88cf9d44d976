#include "product_description.h"

#include "config/json_reader.h"
#include "core/text_conversion.h"
#include "file_tree.h"
#include "script_failure.h"

namespace standin {

kavoru::JsonValue ParseJsonDocument(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return kavoru::ParseGatewayResponse(text);
}

ProductDescription ReadProductDescription(const std::wstring& bootstrap, int failureExitCode) {
    const std::wstring path = JoinTreePath(bootstrap, L"product.json");
    if (!IsFile(path)) {
        throw ScriptFailure(kExitPayloadVerification, "Product description not found: " + kavoru::WideToUtf8(path));
    }
    kavoru::JsonValue document;
    try {
        document = ParseJsonDocument(ReadWholeFile(path));
    } catch (const std::exception& failure) {
        throw ScriptFailure(failureExitCode, std::string("Product description is not valid JSON: ") + failure.what());
    }
    const auto text = [&](const char* name) {
        const auto member = document.members.find(name);
        if (document.kind != kavoru::JsonKind::Object || member == document.members.end() ||
            member->second.kind != kavoru::JsonKind::String) {
            throw ScriptFailure(failureExitCode, std::string("The property '") + name +
                                                     "' cannot be found on this object. Verify that the property exists.");
        }
        return member->second.text;
    };
    ProductDescription product;
    product.productName = text("productName");
    const auto names = document.members.find("displayNames");
    if (names == document.members.end() || names->second.kind != kavoru::JsonKind::Object) {
        throw ScriptFailure(failureExitCode,
                            "The property 'displayNames' cannot be found on this object. Verify that the property exists.");
    }
    for (const auto& [role, name] : names->second.members) {
        if (name.kind == kavoru::JsonKind::String) product.displayNames[role] = name.text;
    }
    product.publisher = text("publisher");
    product.version = text("version");
    product.uninstallKey = text("uninstallKey");
    product.serviceName = text("serviceName");
    product.gatewayProgram = text("gatewayProgram");
    product.dataDirectory = text("dataDirectory");
    return product;
}

}  // namespace standin
