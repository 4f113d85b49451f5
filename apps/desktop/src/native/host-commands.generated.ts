// Generated from host-commands.json by host-commands-types.mjs; edit the description instead.

/** A progress channel passed as an argument. */
export interface ChannelArgument {
  toJSON(): { __pelmarChannel: number };
}

export interface ConnectorInfo {
  exePath: string | null;
  mcpbPath: string | null;
  pluginTemplate: boolean;
}

export interface WorkspaceLaunch {
  command: string;
  args: string[];
  source: string;
}

export interface WorkspaceInfo {
  dir: string;
  exists: boolean;
  fingerprint: string | null;
  projectsFolder: string | null;
  launch: WorkspaceLaunch | null;
  firstRunSuppressed: boolean;
}

export interface WorkspaceFile {
  path: string;
  text: string;
}

export interface WorkspaceWriteResult {
  dir: string;
  filesWritten: string[];
}

export interface OpenAiPluginState {
  pluginDir: string;
  marketplacePath: string;
  marketplaceText: string | null;
  mcpTemplate: string;
}

export interface PluginInstallResult {
  pluginDir: string;
  marketplacePath: string;
  backupPath: string | null;
  filesWritten: string[];
}

export interface AssetReadRequest {
  project: string;
  generation: number;
  locked: boolean;
  relative: string;
  maxBytes: number;
}

export interface EditorContext {
  generation: number;
  project: string | null;
  locked: boolean;
  unsaved: boolean;
  title?: string;
  savedFrom?: string;
}

export interface AgentStatus {
  enabled: boolean;
  context: EditorContext;
}

export interface CourseLocation {
  projectDir: string;
  courseFile?: string;
}

export interface CourseFolderPlan {
  parentDir: string;
  name: string;
  movedOutOf?: string;
  renamedFrom?: string;
}

export interface RecentReopenResult {
  kind: string;
  projectDir?: string;
  courseFile?: string;
  reason?: string;
}

export interface ExtractLimits {
  maxTotalBytes?: number;
  maxEntries?: number;
  maxArchiveBytes?: number;
  maxFileBytes?: number;
  maxCompressionRatio?: number;
  projectArchive?: boolean;
  hashSource?: boolean;
}

export interface ExtractedEntry {
  path: string;
  size: number;
}

export interface ExtractionResult {
  entries: ExtractedEntry[];
  totalBytes: number;
  sourceSha256?: string;
  acceptedCrcMismatches?: string[];
}

export interface ImportProgress {
  requestId: string;
  stage: string;
  completedBytes: number;
  totalBytes: number | null;
}

export interface ImportDestination {
  token: string;
  stagingDir: string;
  destinationDir: string;
  projectName: string;
}

export interface ImportCommitResult {
  destinationDir: string;
  cleanupWarning?: string;
}

export interface ImportDefaultLocation {
  parentDir: string;
}

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

export interface FileStat {
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
  size: number;
  mtime: number;
  atime: number;
  mode: number;
  readonly: boolean;
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface ServiceReply {
  status: number;
  body: string;
}

export interface ReviewServiceInfo {
  configured: boolean;
  origin: string;
  loopbackTest: boolean;
}

export interface BetaFeedReply {
  body: string;
  site: string;
}

export interface FeedbackServiceInfo {
  configured: boolean;
  screenshot: boolean;
}

export interface FeedbackEnvironment {
  name: string;
  version: string | null;
}

export interface AttachedCourseFile {
  name: string;
  bytes: number;
}

export interface FeedbackSendResult {
  status: number;
  code: string | null;
  reportId: string | null;
  screenshotSent: boolean;
  courseFileSent: boolean;
}

export interface StagedDigest {
  size: number;
  sha256: string;
}

/** Every command the page may call, with its arguments and reply. */
export interface HostCommands {
  'list_system_fonts': {
    args: Record<never, never>;
    reply: string[];
  };
  'agent_reply': {
    args: {
      id: string;
      result: unknown;
    };
    reply: null;
  };
  'agent_prepare_close': {
    args: Record<never, never>;
    reply: null;
  };
  'agent_cancel_close': {
    args: Record<never, never>;
    reply: null;
  };
  'agent_finish_close': {
    args: Record<never, never>;
    reply: null;
  };
  'agent_set_applying': {
    args: {
      generation: number;
      applying: boolean;
    };
    reply: null;
  };
  'agent_report_saved': {
    args: {
      generation: number;
      saved: boolean;
    };
    reply: null;
  };
  'agent_set_unsaved_title': {
    args: {
      title: string;
    };
    reply: EditorContext;
  };
  'agent_set_enabled': {
    args: {
      enabled: boolean;
    };
    reply: AgentStatus;
  };
  'agent_set_project': {
    args: {
      project?: string;
    };
    reply: EditorContext;
  };
  'agent_open_read_only': {
    args: {
      project: string;
    };
    reply: EditorContext;
  };
  'agent_set_unsaved_project': {
    args: {
      title: string;
      reuse?: string;
    };
    reply: EditorContext;
  };
  'agent_assert_lease': {
    args: {
      generation: number;
    };
    reply: null;
  };
  'read_preview_asset': {
    args: {
      request: AssetReadRequest;
    };
    reply: ArrayBuffer;
  };
  'preview_browser_begin': {
    args: Record<never, never>;
    reply: string;
  };
  'preview_browser_open': {
    args: {
      session: string;
    };
    reply: null;
  };
  'extract_archive': {
    args: {
      requestId?: string;
      src: string;
      dest: string;
      limits?: ExtractLimits;
      onProgress?: ChannelArgument;
    };
    reply: ExtractionResult;
  };
  'cancel_archive_extraction': {
    args: {
      requestId: string;
    };
    reply: null;
  };
  'remove_extracted_archive': {
    args: {
      dest: string;
    };
    reply: null;
  };
  'begin_import_destination': {
    args: {
      projectName: string;
      parentDir?: string;
      projectArchive?: boolean;
    };
    reply: ImportDestination;
  };
  'commit_import_destination': {
    args: {
      token: string;
    };
    reply: ImportCommitResult;
  };
  'discard_import_destination': {
    args: {
      token: string;
    };
    reply: null;
  };
  'rename_import_staging_file': {
    args: {
      token: string;
      oldPath: string;
      newPath: string;
    };
    reply: null;
  };
  'copy_import_staging_file': {
    args: {
      token: string;
      extractionDir: string;
      sourcePath: string;
      targetPath: string;
    };
    reply: null;
  };
  'assistant_connector_info': {
    args: Record<never, never>;
    reply: ConnectorInfo;
  };
  'assistant_open_claude_extension': {
    args: Record<never, never>;
    reply: null;
  };
  'assistant_detect_apps': {
    args: Record<never, never>;
    reply: string[];
  };
  'assistant_workspace_info': {
    args: Record<never, never>;
    reply: WorkspaceInfo;
  };
  'assistant_write_workspace': {
    args: {
      projectsFolder: string;
      fingerprint: string;
      files: WorkspaceFile[];
    };
    reply: WorkspaceWriteResult;
  };
  'assistant_open_workspace': {
    args: Record<never, never>;
    reply: null;
  };
  'assistant_openai_plugin_state': {
    args: Record<never, never>;
    reply: OpenAiPluginState;
  };
  'assistant_install_openai_plugin': {
    args: {
      marketplaceBefore?: string;
      marketplaceAfter: string;
      mcpJson: string;
    };
    reply: PluginInstallResult;
  };
  'import_default_location': {
    args: Record<never, never>;
    reply: ImportDefaultLocation;
  };
  'course_default_location': {
    args: Record<never, never>;
    reply: string;
  };
  'create_course_folder': {
    args: {
      chosenPath: string;
    };
    reply: CourseFolderPlan;
  };
  'create_course_folder_in_default_location': {
    args: {
      name: string;
    };
    reply: CourseFolderPlan;
  };
  'plan_course_import_location': {
    args: {
      chosenPath: string;
    };
    reply: CourseFolderPlan;
  };
  'project_file_sha256': {
    args: {
      path: string;
    };
    reply: string | null;
  };
  'authorize_course_path': {
    args: {
      path: string;
    };
    reply: CourseLocation;
  };
  'take_pending_startup_course': {
    args: Record<never, never>;
    reply: CourseLocation | null;
  };
  'authorize_dropped_course': {
    args: {
      path: string;
    };
    reply: CourseLocation;
  };
  'grant_dropped_import_file': {
    args: {
      path: string;
    };
    reply: string;
  };
  'reopen_recent_course': {
    args: {
      path: string;
    };
    reply: RecentReopenResult;
  };
  'forget_recent_course': {
    args: {
      path: string;
    };
    reply: null;
  };
  'take_pending_startup_archive': {
    args: Record<never, never>;
    reply: string | null;
  };
  'kvw_service_info': {
    args: Record<never, never>;
    reply: ReviewServiceInfo;
  };
  'kvw_key_present': {
    args: Record<never, never>;
    reply: boolean;
  };
  'kvw_key_save': {
    args: {
      key: string;
    };
    reply: null;
  };
  'kvw_key_clear': {
    args: Record<never, never>;
    reply: null;
  };
  'kvw_upload_staged': {
    args: {
      path: string;
      title: string;
      externalId: string;
      fileName: string;
    };
    reply: ServiceReply;
  };
  'kvw_request': {
    args: {
      method: string;
      path: string;
      body?: string;
    };
    reply: ServiceReply;
  };
  'beta_feed_fetch': {
    args: Record<never, never>;
    reply: BetaFeedReply;
  };
  'beta_open_download': {
    args: {
      url: string;
    };
    reply: null;
  };
  'open_help_site': {
    args: Record<never, never>;
    reply: null;
  };
  'feedback_service_info': {
    args: Record<never, never>;
    reply: FeedbackServiceInfo;
  };
  'feedback_environment': {
    args: Record<never, never>;
    reply: FeedbackEnvironment;
  };
  'feedback_discard': {
    args: Record<never, never>;
    reply: null;
  };
  'feedback_clear_course_file': {
    args: Record<never, never>;
    reply: null;
  };
  'feedback_capture_screenshot': {
    args: Record<never, never>;
    reply: ArrayBuffer;
  };
  'feedback_choose_course_file': {
    args: Record<never, never>;
    reply: AttachedCourseFile | null;
  };
  'feedback_save_report': {
    args: {
      report: string;
      includeScreenshot: boolean;
    };
    reply: string | null;
  };
  'feedback_send': {
    args: {
      report: string;
      includeScreenshot: boolean;
      includeCourseFile: boolean;
    };
    reply: FeedbackSendResult;
  };
  'feedback_open_draft': {
    args: {
      body: string;
    };
    reply: null;
  };
  'reveal_saved_package': {
    args: {
      path: string;
    };
    reply: null;
  };
  'stage_publish_package': {
    args: Record<never, never>;
    reply: string;
  };
  'staged_package_digest': {
    args: {
      path: string;
    };
    reply: StagedDigest;
  };
  'save_staged_package': {
    args: {
      path: string;
      target: string;
    };
    reply: null;
  };
  'preflight_project_archive_source': {
    args: {
      projectDir: string;
    };
    reply: null;
  };
  'validate_course_archive_save_path': {
    args: {
      targetPath: string;
      activeProjectDir?: string;
    };
    reply: string;
  };
  'fs.read_file': {
    args: {
      path: string;
    };
    reply: ArrayBuffer;
  };
  'fs.exists': {
    args: {
      path: string;
    };
    reply: boolean;
  };
  'fs.mkdir': {
    args: {
      path: string;
      recursive?: boolean;
    };
    reply: null;
  };
  'fs.read_dir': {
    args: {
      path: string;
    };
    reply: DirEntry[];
  };
  'fs.remove': {
    args: {
      path: string;
      recursive?: boolean;
    };
    reply: null;
  };
  'fs.rename': {
    args: {
      oldPath: string;
      newPath: string;
      sync?: boolean;
    };
    reply: null;
  };
  'fs.stat': {
    args: {
      path: string;
    };
    reply: FileStat;
  };
  'fs.open': {
    args: {
      path: string;
      read?: boolean;
      write?: boolean;
      append?: boolean;
      truncate?: boolean;
      create?: boolean;
      createNew?: boolean;
    };
    reply: number;
  };
  'resources.close': {
    args: {
      rid: number;
    };
    reply: null;
  };
  'dialog.open': {
    args: {
      title?: string;
      multiple?: boolean;
      directory?: boolean;
      defaultPath?: string;
      filters?: DialogFilter[];
    };
    reply: string | string[] | null;
  };
  'dialog.save': {
    args: {
      title?: string;
      defaultPath?: string;
      filters?: DialogFilter[];
    };
    reply: string | null;
  };
  'path.resolve_directory': {
    args: {
      directory: string;
    };
    reply: string;
  };
  'app.name': {
    args: Record<never, never>;
    reply: string;
  };
  'app.version': {
    args: Record<never, never>;
    reply: string;
  };
  'app.identifier': {
    args: Record<never, never>;
    reply: string;
  };
  'window.destroy': {
    args: Record<never, never>;
    reply: null;
  };
  'event.listen': {
    args: {
      event: string;
    };
    reply: null;
  };
  'event.unlisten': {
    args: {
      event: string;
    };
    reply: null;
  };
  'shell.boot': {
    args: Record<string, unknown>;
    reply: null;
  };
}

/** The commands that take a raw byte body with request headers. */
export interface HostRawCommands {
  'preview_browser_write': { headers: 'x-preview-session' | 'x-preview-path'; reply: null };
  'project_write_spliced': { headers: 'x-splice-target' | 'x-splice-base' | 'x-splice-base-sha256' | 'x-splice-head' | 'x-splice-tail' | 'x-splice-sync'; reply: string };
  'kvw_upload': { headers: never; reply: ServiceReply };
  'fs.write_file': { headers: 'x-fs-path' | 'x-fs-append' | 'x-fs-sync'; reply: null };
  'fs.write': { headers: 'x-fs-rid'; reply: number };
}
