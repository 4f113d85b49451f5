// The Captivate object database and version file, read by the shared project reader.
export {
  ByteCursor,
  DatabaseFormatError,
  ObjectDatabase,
  ObjectRecord,
  majorVersion,
  parseObjectDatabase,
  readVersionFile,
} from '@dunmarrow/cpt-engine';
export type { CountMismatch, Property, PropertyGroup } from '@dunmarrow/cpt-engine';
