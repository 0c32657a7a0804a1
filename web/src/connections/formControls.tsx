// The labelled field, port input and switch that the connection dialog and its sections are built from.
// Invariant: a field's label, description and error line stay tied to its input (ids, description
// reference, invalid mark), so assistive technology reads the error with the input it belongs to.
import {
  Children,
  cloneElement,
  isValidElement,
  useId,
  useState,
  type CSSProperties,
  type InputHTMLAttributes,
  type ReactElement,
  type ReactNode,
} from 'react';
import './formControls.css';

interface FormFieldProps {
  label: string;
  error?: string;
  description?: ReactNode;
  className?: string;
  style?: CSSProperties;
  /** The id of an input the caller wires itself; its description and error lines get this id with "-description" and "-error" appended. */
  inputId?: string;
  /** The label names a group of controls rather than one input. */
  group?: boolean;
  children: ReactNode;
}

type WiredInputProps = {
  id?: string;
  'aria-describedby'?: string;
  'aria-invalid'?: boolean;
};

export function FormField({ label, error, description, className, style, inputId, group, children }: FormFieldProps) {
  const generatedId = useId();
  const baseId = inputId ?? generatedId;
  const labelId = `${baseId}-label`;
  const descriptionId = `${baseId}-description`;
  const errorId = `${baseId}-error`;
  const wires = !group && inputId === undefined;
  const describedBy = [description ? descriptionId : null, error ? errorId : null].filter(Boolean).join(' ') || undefined;

  const only = Children.count(children) === 1 ? Children.only(children) : null;
  const field =
    wires && isValidElement<WiredInputProps>(only)
      ? cloneElement(only as ReactElement<WiredInputProps>, {
          id: baseId,
          'aria-describedby': describedBy,
          'aria-invalid': error ? true : undefined,
        })
      : children;

  const classes = ['form-group', error ? 'form-group--error' : '', className ?? ''].filter(Boolean).join(' ');
  return (
    <div className={classes} style={style}>
      {group ? (
        <label id={labelId}>{label}</label>
      ) : (
        <label id={labelId} htmlFor={baseId}>
          {label}
        </label>
      )}
      {description && (
        <p className="form-field-description" id={descriptionId}>
          {description}
        </p>
      )}
      {group ? (
        <div role="group" aria-labelledby={labelId}>
          {field}
        </div>
      ) : (
        field
      )}
      {error && (
        <p className="field-error" id={errorId}>
          {error}
        </p>
      )}
    </div>
  );
}

const portDigits = /^[0-9]{1,5}$/;

/** The port a text names: one to five ASCII digits once trimmed, else NaN. */
export function parsePortText(text: string): number {
  const trimmed = text.trim();
  return portDigits.test(trimmed) ? Number.parseInt(trimmed, 10) : Number.NaN;
}

const portText = (port: number | undefined) => (port !== undefined && Number.isFinite(port) ? String(port) : '');

type PortInputProps = Omit<InputHTMLAttributes<HTMLInputElement>, 'value' | 'onChange' | 'type'> & {
  value: number | undefined;
  onChange: (port: number) => void;
};

export function PortInput({ value, onChange, ...inputProps }: PortInputProps) {
  // The text as typed, so that an unfinished or invalid port stays on screen; a value set from
  // outside (a new default port) replaces it only when it names a different port.
  const [text, setText] = useState(() => portText(value));
  const [shownValue, setShownValue] = useState(value);
  if (!Object.is(shownValue, value)) {
    setShownValue(value);
    if (!Object.is(parsePortText(text), value)) setText(portText(value));
  }
  return (
    <input
      {...inputProps}
      type="text"
      inputMode="numeric"
      autoComplete="off"
      value={text}
      onChange={(event) => {
        setText(event.target.value);
        onChange(parsePortText(event.target.value));
      }}
    />
  );
}

type InputWithButtonProps = Omit<InputHTMLAttributes<HTMLInputElement>, 'value' | 'onChange' | 'type'> & {
  value: string;
  onChange: (text: string) => void;
  buttonLabel: string;
  buttonTitle?: string;
  onButtonClick: () => void;
};

/** A text input with a secondary button beside it (a path with its "Browse…", a host with its look-up). */
export function InputWithButton({ value, onChange, buttonLabel, buttonTitle, onButtonClick, ...inputProps }: InputWithButtonProps) {
  return (
    <div className="file-picker">
      <input
        {...inputProps}
        type="text"
        autoComplete="off"
        spellCheck={false}
        value={value}
        onChange={(event) => onChange(event.target.value)}
      />
      <button type="button" className="btn-secondary file-picker__browse" title={buttonTitle} onClick={onButtonClick}>
        {buttonLabel}
      </button>
    </div>
  );
}

interface ToggleSwitchProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  /** The visible text beside the track. */
  label: ReactNode;
  /** The checkbox's name for assistive technology, when the visible text does not name it. */
  ariaLabel?: string;
  disabled?: boolean;
  className?: string;
}

/** A label holding an invisible checkbox over a track and knob. */
export function ToggleSwitch({ checked, onChange, label, ariaLabel, disabled, className }: ToggleSwitchProps) {
  const classes = [
    'security-toggle',
    checked ? 'security-toggle--active' : '',
    disabled ? 'security-toggle--disabled' : '',
    className ?? '',
  ]
    .filter(Boolean)
    .join(' ');
  return (
    <label className={classes}>
      <span className="security-toggle__control">
        <input
          type="checkbox"
          className="security-toggle__input"
          checked={checked}
          disabled={disabled}
          aria-label={ariaLabel}
          onChange={(event) => onChange(event.target.checked)}
        />
        <span className="security-toggle__slider" aria-hidden="true" />
      </span>
      <span className="security-toggle__text">
        <span className="security-toggle__label">{label}</span>
      </span>
    </label>
  );
}
