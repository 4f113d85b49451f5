// Storyline project (.story) reader: an OPC-style zip of XML parts becomes one course document.
export { type StoryErrorCode, StoryImportError } from './project/errors.js';
export {
  type StoryImportOptions,
  type StoryImportResult,
  readStoryPackage,
  importStoryProject,
} from './project/read.js';
export { resolvePartTarget } from './project/xml.js';
export { gdiPathData } from './project/objects.js';
