// Runs the Khronos glTF validator on one file: node validate_glb.js <validator folder> <file>.
// Prints "errors N warnings M" and then one line per reported issue.
const fs = require('fs');
const validator = require(process.argv[2]);
const data = new Uint8Array(fs.readFileSync(process.argv[3]));
validator.validateBytes(data, { uri: process.argv[3], maxIssues: 200 }).then((report) => {
  const issues = report.issues;
  console.log(`errors ${issues.numErrors} warnings ${issues.numWarnings}`);
  for (const m of issues.messages) console.log(`${m.severity} ${m.code} ${m.pointer || ''} ${m.message}`);
}).catch((e) => {
  console.log(`failed ${e}`);
  process.exit(2);
});
