export { xmlText, xmlId, percentAsFraction, ManifestError, XML_CHARACTER_ERROR } from './xml';
export { scorm12Manifest, scorm2004Manifest, manifestIdentifiers, type ManifestResult } from './scorm';
export { tincanXml, cmi5Xml, cmi5AuId, cmi5MoveOn, MissingXapiActivityIdError } from './xapi';
