// SPDX-License-Identifier: MIT
// The About window: its settings, components and event bindings.
object Form2: TForm2
  Left = 335
  Top = 137
  // The outer size is 310 x 187; the frame's own size is the desktop's, so
  // the window asks for the client area that leaves.
  Width = 310
  Height = 187
  ClientWidth = 302
  ClientHeight = 156
  Caption = '关于Penlark'
  BorderIcons = [biSystemMenu]
  FormStyle = fsStayOnTop
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  Icon = ':/resources/images/penlark-32.svg'
  OnCreate = FormCreate
  object Image1: TImage
    Left = 8
    Top = 8
    AutoSize = True
    Picture = ':/resources/images/penlark-32.svg'
  end
  object Label2: TLabel
    Left = 63
    Top = 14
    Width = 64
    Height = 19
    Caption = 'Penlark'
    Font.Charset = GB2312_CHARSET
    Font.Color = clGreen
    Font.Height = -19
    Font.Name = '华文行楷'
    Font.Style = [fsBold]
  end
  object Label3: TLabel
    Left = 22
    Top = 44
    Width = 106
    Height = 11
    Caption = '版   本：    1.0.0 Build'
    Font.Charset = GB2312_CHARSET
    Font.Color = clWindowText
    Font.Height = -11
    Font.Name = '华文行楷'
    Font.Style = []
  end
  object Label5: TLabel
    Left = 11
    Top = 64
    Width = 118
    Height = 13
    Caption = '出品：墨川软件'
  end
  object Label6: TLabel
    Left = 14
    Top = 90
    Width = 96
    Height = 12
    Caption = '技术顾问：墨川'
    Font.Charset = GB2312_CHARSET
    Font.Color = clWindowText
    Font.Height = -12
    Font.Name = '楷体_GB2312'
    Font.Style = []
  end
  object Label7: TLabel
    Left = 29
    Top = 113
    Width = 60
    Height = 12
    Caption = '作者：Vorel'
    Font.Charset = GB2312_CHARSET
    Font.Color = clWindowText
    Font.Height = -12
    Font.Name = '楷体_GB2312'
    Font.Style = []
  end
  object Label4: TLabel
    Left = 10
    Top = 133
    Width = 129
    Height = 13
    AutoSize = False
  end
  object Panel1: TPanel
    Left = 150
    Top = 8
    Width = 145
    Height = 145
    BevelOuter = bvNone
    object Label1: TLabel
      Left = 14
      Top = 0
      Width = 121
      Height = 145
      AutoSize = False
      Transparent = True
      Font.Charset = GB2312_CHARSET
      Font.Color = clNavy
      Font.Height = -12
      Font.Name = '华文行楷'
      Font.Style = []
    end
  end
  object Timer1: TTimer
    Enabled = True
    Interval = 100
    OnTimer = Timer1Timer
  end
end
