'use strict';
// The syntax check must tell a broken script from a sound one: every shipped script passes (the
// other test), and here a copy of the install script with one real fault must fail, while the
// forgiven argument-list form is forgiven only in its own shape.
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { syntaxErrors } = require(path.resolve(process.argv[2], 'powershell-syntax.js'));

const script = fs.readFileSync(process.argv[3], 'utf8');
assert.deepStrictEqual(syntaxErrors(script), [], 'the install script itself parses');

// Each fault, put into a copy of the install script.
const lastBrace = script.lastIndexOf('}');
const faults = [
    ['closing brace removed', script.slice(0, lastBrace) + script.slice(lastBrace + 1)],
    ['first closing brace removed', script.replace('}', '')],
    ['unterminated string', script + '\nWrite-Output "never closed\n'],
    ['stray closing parenthesis', script + '\n)\n'],
    ['condition without its parenthesis', script + '\nif ($true {\n    Write-Output 1\n}\n'],
    ['hash table without its brace', script + '\n$settings = @{ Name = 1\n'],
    ['trailing comma after a bare-word list', script + '\nSet-Thing -Profile Domain, \n'],
    ['comma list outside a command', script + '\n$x = (Domain, Private\n'],
];
let failed = 0;
for (const [name, text] of faults) {
    const errors = syntaxErrors(text);
    if (errors.length === 0) {
        console.log(`FAIL: ${name}: no error reported`);
        failed += 1;
    } else {
        console.log(`ok: ${name}: ${errors.map((e) => `${e.line}:${e.column} ${e.kind}`).join(', ')}`);
    }
}

// The forms our scripts use that the grammar misreads and PowerShell accepts: a bare-word list as
// a piped command's argument, also carried on to the next line.
const accepted = [
    'New-NetFirewallRule -Name x -Profile Domain, Private -Action Allow | Out-Null\n',
    'New-NetFirewallRule -Name x -Profile Domain, Private `\n    -Action Allow | Out-Null\n',
    'Get-ComputerInfo -Property OsName, OsVersion, CsSystemType |\n    Out-String\n',
];
for (const text of accepted) {
    const errors = syntaxErrors(text);
    if (errors.length !== 0) {
        console.log(`FAIL: accepted form reported: ${JSON.stringify(text)}: ${JSON.stringify(errors)}`);
        failed += 1;
    }
}
process.exit(failed === 0 ? 0 : 1);
