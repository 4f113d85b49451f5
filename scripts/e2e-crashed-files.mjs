// From a Vitest JSON report: the failed test files, one per line, each marked "crash" when its
// web page crashed (WebKit's web process died under the driver) and "fail" otherwise.
import { readFileSync } from 'node:fs';
import { relative } from 'node:path';

const report = JSON.parse(readFileSync(process.argv[2], 'utf8'));
for (const file of report.testResults ?? []) {
  if (file.status !== 'failed') continue;
  const messages = [file.message ?? '', ...(file.assertionResults ?? []).flatMap((t) => t.failureMessages ?? [])];
  // A web process that dies inside an asynchronous script leaves the driver an empty answer, which
  // it reports as a result it could not parse rather than as a crash.
  const crashed = messages.some((m) =>
    /page crash or hang|execute\/async: unknown error Could not parse script result/i.test(m),
  );
  console.log(`${crashed ? 'crash' : 'fail'} ${relative(process.cwd(), file.name)}`);
}
