export { importRise, UnsupportedRisePackageError, type RiseImportOptions, type RiseImportResult } from './import.js';
export { RiseCourseDataError, lzwDecode, decodeCourseData, locateCourseData } from './data.js';
export { riseHtmlText, decodeEntities } from './html.js';
