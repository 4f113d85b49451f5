// Imports the shared fixture in a fresh process, so a test can run it under another locale.
import { importPublishedStoryline } from '../../src/storyline/published.js';
import { publishedZip } from './published-writer.js';
import { twoSlides } from './published-fixtures.js';

const result = await importPublishedStoryline(publishedZip(twoSlides));
process.stdout.write(JSON.stringify(result.document));
