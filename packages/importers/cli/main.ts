// Command line for the import pipeline: inspect a course file or extracted folder, or convert it
// into a project folder.
import { basename } from 'node:path';
import {
  identifyCourseFile,
  importErrorDetails,
  importErrorMessage,
  inspectCourseFile,
  isImporterFault,
} from '../src/index.js';
import { convertToProject } from './convert.js';
import { runCorpus } from './corpus.js';
import { runQtiCorpus } from './qti-corpus.js';
import { openCourseArgument as open } from './open.js';

const USAGE =
  'Usage: inspect <file or extracted folder> | convert <file or extracted folder> -o <output folder> | corpus <folder> | qti-corpus <folder> [-v]';

async function inspect(path: string): Promise<void> {
  const opened = await open(path);
  const identification = await identifyCourseFile(opened.reader, { fileName: opened.fileName });
  const { detection, ...detail } = identification.detail;
  console.log('Identification');
  console.log(JSON.stringify({ kind: identification.kind, detail }, null, 2));
  if (detection) {
    console.log('\nDetection');
    console.log(JSON.stringify(detection, null, 2));
  }
  const inspection = await inspectCourseFile(opened.reader, {
    fileName: opened.fileName,
    ...(opened.sourceSha256 ? { sourceSha256: opened.sourceSha256 } : {}),
  });
  const { identification: _same, ...summary } = inspection;
  console.log('\nInspection');
  console.log(JSON.stringify(summary, null, 2));
}

async function main(argv: string[]): Promise<number> {
  const [command, ...rest] = argv;
  const outAt = rest.indexOf('-o');
  const output = outAt >= 0 ? rest[outAt + 1] : undefined;
  const inputs = rest.filter((_a, i) => outAt < 0 || (i !== outAt && i !== outAt + 1));
  const input = inputs[0];
  if (command === 'corpus' && input) return runCorpus(input);
  if (command === 'qti-corpus' && input)
    return runQtiCorpus(inputs.find((a) => a !== '-v') ?? input, { verbose: rest.includes('-v') });
  if (!input || (command !== 'inspect' && command !== 'convert') || (command === 'convert' && !output)) {
    console.error(USAGE);
    return 2;
  }
  try {
    if (command === 'inspect') await inspect(input);
    else {
      const opened = await open(input);
      const { target } = await convertToProject(opened, output!, (message) => console.error(message));
      console.log(`Wrote the project to ${target}.`);
    }
    return 0;
  } catch (error) {
    console.error(importErrorMessage(error, { fileName: basename(input) }));
    if (isImporterFault(error)) console.error(`Details: ${importErrorDetails(error)}`);
    return 1;
  }
}

process.exitCode = await main(process.argv.slice(2));
