export {
  buildCourseDataExport,
  exportCourseData,
  compareExportPaths,
  nonEmptyDestination,
  SEPARATE_FOLDER,
  MANIFEST_FILE,
  type AssetIndexEntry,
  type BuildCourseDataExportInput,
  type CourseDataExport,
  type ExportCourseDataInput,
  type ExportFile,
  type ExportManifest,
  type ImportReportWriter,
  type WrittenCourseData,
} from './course-data';
export { destinationInsideProject, rootEntryCount } from './destination';
export { assetFileName, originalAssetName, uniqueAssetPath } from './asset-names';
export { markdownText, markdownLines, plainCourseText } from './markdown';
export { courseOutlineMarkdown } from './outline';
export { triggersMarkdown, historyMarkdown, type ExportHistory } from './readable';
export { writeScriptKit, SCRIPT_KIT_OUTSIDE_PROJECT } from './script-kit';
