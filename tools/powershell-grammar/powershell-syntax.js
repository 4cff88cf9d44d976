'use strict';
// Syntax check of PowerShell scripts with the tree-sitter PowerShell grammar. No PowerShell runs
// on the build machine, so this is the only reading our shipped scripts get before Windows.
//
// The grammar does not know one form PowerShell accepts: a command argument that is a list of
// bare words separated by commas ("-Profile Domain, Private", "-Property OsName, OsVersion").
// It reports the list's tail as an ERROR below the command's elements. Exactly that shape is
// forgiven; every other error and every missing node is reported.
const fs = require('fs');
const path = require('path');
const Parser = require('tree-sitter');
const PowerShell = require('tree-sitter-powershell');

const bareWord = '[A-Za-z][A-Za-z0-9]*';
// ", Word, Word" ..., which the grammar may run on into one more "-Name Word", on the same line
// or past a line continuation.
const bareWordListTail = new RegExp(
    `^(?:\\s*,\\s*${bareWord})+(?:(?:[ \\t]+|\\s*\`\\r?\\n\\s*)-${bareWord}\\s+${bareWord})?\\s*$`);
// What precedes the tail on its line: a parameter and the list's first word.
const parameterWithFirstWord = new RegExp(`(?:^|\\s)-${bareWord}\\s+${bareWord}\\s*$`);

// Whether an ERROR node is the grammar's known miss on a comma-separated argument list.
function isBareWordListArgument(node, source) {
    if (node.type !== 'ERROR' || !node.parent || node.parent.type !== 'command_elements') return false;
    if (!bareWordListTail.test(source.slice(node.startIndex, node.endIndex))) return false;
    const lineStart = source.lastIndexOf('\n', node.startIndex - 1) + 1;
    return parameterWithFirstWord.test(source.slice(lineStart, node.startIndex));
}

// The syntax errors of one script's text: [{line, column, kind, text}], empty when it parses.
function syntaxErrors(source) {
    const parser = new Parser();
    parser.setLanguage(PowerShell);
    const tree = parser.parse(source);
    const errors = [];
    const visit = (node) => {
        if (node.isMissing || (node.type === 'ERROR' && !isBareWordListArgument(node, source))) {
            errors.push({
                line: node.startPosition.row + 1,
                column: node.startPosition.column + 1,
                kind: node.isMissing ? `missing ${node.type}` : 'unexpected',
                text: source.slice(node.startIndex, node.endIndex).split('\n')[0].trim().slice(0, 80),
            });
            if (node.type === 'ERROR') return;  // one report per broken region
        }
        for (const child of node.children) visit(child);
    };
    visit(tree.rootNode);
    return errors;
}

function powershellFilesBelow(folder) {
    const files = [];
    for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
        const full = path.join(folder, entry.name);
        if (entry.isDirectory()) files.push(...powershellFilesBelow(full));
        else if (/\.ps1$/i.test(entry.name)) files.push(full);
    }
    return files.sort();
}

module.exports = { syntaxErrors, powershellFilesBelow };

// check-powershell-syntax FOLDER...: every .ps1 below the folders; exit 1 on any error.
if (require.main === module) {
    const folders = process.argv.slice(2);
    if (folders.length === 0) {
        console.error('usage: powershell-syntax.js FOLDER...');
        process.exit(2);
    }
    let failed = false;
    let checked = 0;
    for (const file of folders.flatMap(powershellFilesBelow)) {
        const source = fs.readFileSync(file, 'utf8');
        checked += 1;
        for (const error of syntaxErrors(source)) {
            console.log(`${file}:${error.line}:${error.column}: ${error.kind}: ${error.text}`);
            failed = true;
        }
    }
    if (checked === 0) {
        console.log('no .ps1 file found');
        failed = true;
    }
    console.log(`${checked} scripts checked`);
    process.exit(failed ? 1 : 0);
}
